#include "cli/value_readers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "base/exception.h"

namespace vandric {

namespace {

// White space as the "C" locale classifies it; tested by value so that bytes
// above 0x7f never reach a <cctype> function.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

enum class IntegerProblem { None, NoNumber, OutOfRange };

struct ExtractedInteger {
  std::int32_t value = 0;
  IntegerProblem problem = IntegerProblem::None;
  // The sign and digits as written, for the out-of-range message.
  std::string_view written;
  // What follows the digits, which the reading ignores.
  std::string_view rest;
};

// "  -12ab" gives the value -12, written "-12" and rest "ab". When no number is found, `written`
// and `rest` stay empty.
ExtractedInteger extractInteger(std::string_view text) {
  ExtractedInteger result;
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  const std::size_t start = i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // A digit must follow the sign directly, so "-", "- 5" and blank text all count as no number.
  if (i == text.size() || !isDigit(text[i])) {
    result.problem = IntegerProblem::NoNumber;
    return result;
  }
  // The magnitude saturates just above the largest one a 32-bit integer can
  // take, so arbitrarily long digit runs cannot overflow the accumulator.
  constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    // The limit is 2147483648, so the largest magnitude reached is ten times that plus 9, which
    // fits 64 bits. Further digits are still passed over, so `written` holds the whole run.
    if (magnitude <= limit) magnitude = magnitude * 10 + (text[i] - '0');
  }
  result.written = text.substr(start, i - start);
  result.rest = text.substr(i);
  const std::int64_t value = negative ? -magnitude : magnitude;
  // The range is tested after the sign is applied, because -2147483648 fits and 2147483648 does
  // not.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    result.problem = IntegerProblem::OutOfRange;
    return result;
  }
  result.value = static_cast<std::int32_t>(value);
  return result;
}

}  // namespace

std::string_view unreadPart(std::string_view rest) {
  std::size_t end = rest.size();
  while (end > 0 && isBlank(rest[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && isBlank(rest[begin])) ++begin;
  return begin == end ? std::string_view{} : rest.substr(0, end);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

void throwParseError(std::string_view name, std::string_view what) {
  std::string reason = "Error parsing ";
  reason += name;
  reason += " option.  ";
  reason += what;
  throw CommandLineException(std::move(reason));
}

bool startsWith(std::string_view argument, std::string_view name) {
  return argument.size() >= name.size() && argument.compare(0, name.size(), name) == 0;
}

std::int32_t readInteger(std::string_view argument, std::string_view name,
                         std::vector<std::string>* ignored) {
  const std::string_view rest = argument.substr(std::min(name.size(), argument.size()));
  const ExtractedInteger n = extractInteger(rest);
  switch (n.problem) {
    case IntegerProblem::None:
      break;
    case IntegerProblem::NoNumber:
      throwParseError(name, quoted(rest) + " is not an integer.");
    case IntegerProblem::OutOfRange:
      throwParseError(name, quoted(n.written) + " is out of range.");
  }
  if (ignored != nullptr && !unreadPart(n.rest).empty()) ignored->emplace_back(unreadPart(n.rest));
  return n.value;
}

BracketList readBracketList(ArgumentPosition first, ArgumentPosition end, std::string_view name) {
  const auto notFound = [name]() { throwParseError(name, "[] delimeters not found."); };
  const std::string& head = *first;
  const std::size_t open = head.find('[');
  if (open != name.size()) notFound();

  ArgumentPosition last = first;
  if (head.find(']', open + 1) == std::string::npos) {
    ++last;
    while (last != end && last->find(']') == std::string::npos) ++last;
    if (last == end) notFound();
  }

  std::string joined = head;
  for (ArgumentPosition p = first + 1; p != last + 1; ++p) {
    joined += ' ';
    joined += *p;
  }
  const std::size_t from = joined.find('[');
  const std::size_t to = from == std::string::npos ? from : joined.find(']', from + 1);
  if (to == std::string::npos) notFound();
  return BracketList{joined.substr(from + 1, to - from - 1), last + 1, joined.substr(to + 1)};
}

// "2,,4" yields "2,", "," and "4". Only a search that finds no delimiter finishes the text, so
// "2," yields "2," and then an empty piece. The pieces are views into the caller's text, which
// must outlive them.
std::string_view ListSplitter::nextPiece() {
  if (finished_) return {};
  const std::size_t at = text_.find(delimiter_, position_);
  std::string_view piece;
  if (at == std::string_view::npos) {
    piece = text_.substr(position_);
    finished_ = true;
  } else {
    piece = text_.substr(position_, at + 1 - position_);
    position_ = at + 1;
  }
  return piece;
}

std::string bracketArgument(std::string_view name, const BracketList& list) {
  return std::string(name) + "[" + list.text + "]" + list.rest;
}

std::vector<std::int32_t> readIntegerList(std::string_view text, char delimiter,
                                          std::string_view name,
                                          std::vector<std::string>* ignored) {
  std::vector<std::int32_t> values;
  ListSplitter splitter(text, delimiter);
  while (!splitter.atEnd()) {
    std::string_view piece = splitter.nextPiece();
    if (!piece.empty() && piece.back() == delimiter) piece.remove_suffix(1);
    const ExtractedInteger n = extractInteger(piece);
    switch (n.problem) {
      case IntegerProblem::None:
        break;
      case IntegerProblem::NoNumber: {
        bool blank = true;
        for (char c : piece) blank = blank && isBlank(c);
        if (blank) throwParseError(name, "The list " + quoted(text) + " has an empty entry.");
        throwParseError(name, quoted(piece) + " is not an integer.");
      }
      case IntegerProblem::OutOfRange:
        throwParseError(name, quoted(n.written) + " is out of range.");
    }
    values.push_back(n.value);
    if (ignored != nullptr && !unreadPart(n.rest).empty())
      ignored->emplace_back(unreadPart(n.rest));
  }
  return values;
}

std::uint64_t readByteSize(std::string_view text, std::uint64_t largest) {
  const std::size_t mostDigits = std::to_string(largest).size();
  std::size_t digits = 0;
  while (digits < text.size() && digits < mostDigits && isDigit(text[digits])) ++digits;
  const std::string_view unit = text.substr(digits);
  const int shift = unit.empty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
  std::uint64_t count = 0;
  if (digits == 0 || shift < 0 ||
      std::from_chars(text.data(), text.data() + digits, count).ec != std::errc())
    return 0;
  // count << shift > largest, without shifting past 64 bits.
  if (count == 0 || count > (largest >> shift)) return 0;
  return count << shift;
}

}  // namespace vandric
