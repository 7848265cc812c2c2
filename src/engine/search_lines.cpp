// How the search threads build the lines of the atoms they find.
#include <cstring>

#include "engine/search_worker.h"
#include "output/ordered_output.h"

namespace vandric {

namespace {

template <typename T>
void appendRaw(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendNumber(std::string& out, std::int32_t value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

// Copies the text of element x to `at`, which has room for a whole slot,
// and returns the end of the text.
char* SearchWorker::copyTerm(char* at, std::int32_t x, const std::string& text) const {
  if (!t_->textSlots.empty())
    std::memcpy(at, t_->textSlots.data() + static_cast<std::size_t>(x) * SearchTables::textSlot,
                SearchTables::textSlot);
  else
    std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The line text of the prefix of child d+1, needed only once the child is
// itself a node with children: a line is built from its parent's prefix
// text, its last term and the closing element.
void SearchWorker::pushText(std::size_t d, std::int32_t x) {
  if (!shared_.lines || shared_.runLength) return;
  const Frame& p = frames_[d];
  Frame& c = frames_[d + 1];
  const std::string& text = t_->text[x];
  const std::size_t end = p.textEnd + (d > 0 ? 3 : 0) + text.size();
  // Room for a whole slot past the end.
  const std::size_t room = end + SearchTables::textSlot;
  if (prefixText_.size() < room) prefixText_.resize(std::max(room, prefixText_.size() * 2));
  char* at = prefixText_.data() + p.textEnd;
  if (d > 0) {
    std::memcpy(at, " + ", 3);
    at += 3;
  }
  copyTerm(at, x, text);
  c.textEnd = static_cast<std::uint32_t>(end);
}

void SearchWorker::recordLine(std::size_t d, std::int32_t z, ClassState state, std::int32_t index) {
  if (!shared_.orderClasses && !shared_.multiplicityClasses) return emitLine(d, z, nullptr, index);
  const ClassStates::Texts texts =
      counters.classes.tracked(state)
          ? counters.classes.texts(state)
          : counters.classes.textsOfTerms(terms_.data(), d - 1, terms_[d - 1], z,
                                          t_->orderIndex.data());
  emitLine(d, z, &texts, index);
}

// A line goes into the thread's chunk. With the display on, it is preceded
// by its terms, since whether the console shows it depends on every line
// before it, which only the writer sees in order.
[[gnu::noinline]] void SearchWorker::emitLine(std::size_t d, std::int32_t z,
                                              const ClassStates::Texts* texts, std::int32_t index) {
  std::string& out = chunk_;
  std::size_t lengthAt = 0;
  if (shared_.display) {
    appendRaw(out, static_cast<std::uint32_t>(d + 1));
    out.append(reinterpret_cast<const char*>(terms_.data()), d * sizeof(std::int32_t));
    appendRaw(out, z);
    lengthAt = out.size();
    appendRaw(out, std::uint32_t{0});
  }
  const std::size_t lineStart = out.size();
  // What follows the terms: a tab and the text of each class field shown,
  // the index, then the end of the line.
  const std::string* fields[4] = {};
  std::size_t fieldCount = 0;
  if (texts != nullptr) {
    if (shared_.printOrderClasses) fields[fieldCount++] = texts->order;
    if (shared_.multiplicityClasses) fields[fieldCount++] = texts->multiplicity;
    if (shared_.crossNumbers) fields[fieldCount++] = texts->cross;
  }
  std::string indexText;
  if (index > 0) {
    appendNumber(indexText, index);
    fields[fieldCount++] = &indexText;
  }
  std::size_t tail = 1;
  for (std::size_t i = 0; i < fieldCount; ++i) tail += 1 + fields[i]->size();
  auto writeTail = [&](char* at) {
    for (std::size_t i = 0; i < fieldCount; ++i) {
      *at++ = '\t';
      std::memcpy(at, fields[i]->data(), fields[i]->size());
      at += fields[i]->size();
    }
    *at = '\n';
  };
  if (!shared_.runLength) {
    // The line is written in place: its size is known, and the terms are
    // copied as whole slots into room made for one slot more.
    const std::size_t prefix = frames_[d - 1].textEnd;
    const std::string& last = t_->text[terms_[d - 1]];
    const std::string& closing = t_->text[z];
    const std::size_t size = prefix + (d > 1 ? 3 : 0) + last.size() + 3 + closing.size() + tail;
    out.resize(lineStart + size + SearchTables::textSlot);
    char* at = out.data() + lineStart;
    std::memcpy(at, prefixText_.data(), prefix);
    at += prefix;
    if (d > 1) {
      std::memcpy(at, " + ", 3);
      at += 3;
    }
    at = copyTerm(at, terms_[d - 1], last);
    std::memcpy(at, " + ", 3);
    at = copyTerm(at + 3, z, closing);
    writeTail(at);
    out.resize(lineStart + size);
  } else {
    // Runs of equal terms are adjacent, since the sequence is nondecreasing.
    std::size_t i = 0;
    const std::size_t length = d + 1;
    auto term = [&](std::size_t j) { return j < d ? terms_[j] : z; };
    while (i < length) {
      const std::int32_t e = term(i);
      std::size_t j = i + 1;
      while (j < length && term(j) == e) ++j;
      if (i > 0) out.append(" + ");
      out.append(t_->text[e]);
      if (j - i > 1) {
        out.push_back('^');
        appendNumber(out, static_cast<std::int32_t>(j - i));
      }
      i = j;
    }
    const std::size_t end = out.size();
    out.resize(end + tail);
    writeTail(out.data() + end);
  }
  if (shared_.display) {
    const auto lineBytes = static_cast<std::uint32_t>(out.size() - lineStart);
    std::memcpy(&out[lengthAt], &lineBytes, sizeof lineBytes);
  }
  if (out.size() >= outputChunkTarget) shared_.output->publish(segment_, chunk_);
}

}  // namespace vandric
