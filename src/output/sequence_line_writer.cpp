/*
 * Splits chunks into records of term count, terms, line length and line text, and routes each
 * line; without display, chunks hold plain text and go to the file whole.
 */
#include "output/sequence_line_writer.h"

#include <cstring>

#include "output/display_rule.h"

namespace vandric {

void SequenceLineWriter::write(const std::string& chunk) {
  if (!display_) {
    if (file_ != nullptr) file_->writeLarge(chunk);
    return;
  }
  const char* p = chunk.data();
  const char* end = p + chunk.size();
  std::vector<std::int32_t> terms;
  while (p < end) {
    std::uint32_t count;
    // Fields follow text of any length, so they may be unaligned and are copied out.
    std::memcpy(&count, p, sizeof count);
    p += sizeof count;
    const auto* termBytes = p;
    p += count * sizeof(std::int32_t);
    std::uint32_t lineBytes;
    std::memcpy(&lineBytes, p, sizeof lineBytes);
    p += sizeof lineBytes;
    std::string_view line(p, lineBytes);
    p += lineBytes;

    terms.resize(count);
    std::memcpy(terms.data(), termBytes, count * sizeof(std::int32_t));
    if (!lastSet_) {
      // Compared with itself, the first line always passes the rule.
      lastDisplayed_ = terms;
      lastSet_ = true;
    }
    if (displayRuleAllows(terms.data(), terms.size(), lastDisplayed_.data(), lastDisplayed_.size(),
                          depth_)) {
      lastDisplayed_.swap(terms);
      if (console_ != nullptr) console_->write(line);
    }
    if (file_ != nullptr) file_->write(line);
  }
}

}  // namespace vandric
