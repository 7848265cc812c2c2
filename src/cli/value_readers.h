#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandric {

using ArgumentPosition = std::vector<std::string>::const_iterator;

// The argument is at least as long as the name and begins with it, byte for
// byte.
bool startsWith(std::string_view argument, std::string_view name);

// The integer written right after the option's name in the same argument, read
// like a formatted extraction into a 32-bit integer: leading white space is
// skipped, a sign is accepted, the digits run up to the first character that
// cannot continue the number and the rest is ignored. A rest that starts no
// number, or a number outside the 32-bit range, is refused with a
// CommandLineException naming the option and quoting the text. A rest that
// is not blank is added to `ignored` when it is given.
std::int32_t readInteger(std::string_view argument, std::string_view name,
                         std::vector<std::string>* ignored = nullptr);

// The text between "[" and "]" of an option's value, which may run over several
// arguments, and the first argument after those it took up.
struct BracketList {
  std::string text;
  ArgumentPosition next;
  // What the last argument holds after the "]", which the reading ignores.
  std::string rest = {};
};

// Refuses with "[] delimeters not found." unless the first "[" stands right
// after the name and a later "]" closes it.
BracketList readBracketList(ArgumentPosition first, ArgumentPosition end, std::string_view name);

// The option as the user wrote it, its arguments joined: "/G[2 4]", and
// "/G[2 4]x" with what followed the "]".
std::string bracketArgument(std::string_view name, const BracketList& list);

// Cuts a text into pieces, each running up to and including the next
// delimiter; the last piece is the rest, possibly empty. The empty text gives
// one empty piece.
class ListSplitter {
 public:
  ListSplitter(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}
  bool atEnd() const { return finished_; }
  std::string_view nextPiece();

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  bool finished_ = false;
  char delimiter_;
};

// Every piece of the text read as an integer (the delimiter ending a piece
// stops its number), in order. A piece that holds no integer is refused under
// the option's name, like readInteger's rest; what a piece holds after its
// number is added to `ignored`, as readInteger's rest is.
std::vector<std::int32_t> readIntegerList(std::string_view text, char delimiter,
                                          std::string_view name,
                                          std::vector<std::string>* ignored = nullptr);

// A size as --memory and --output-cap give it: a number of bytes, or of KiB,
// MiB or GiB with K, M or G right after it, above 0 and at most `largest`
// bytes. 0 where the text is none of these. The number may have no more
// digits than `largest` written out, leading zeros included, so that a long
// run of digits is refused rather than read past what 64 bits hold.
std::uint64_t readByteSize(std::string_view text, std::uint64_t largest);
// The part of what a value leaves unread that is worth a warning: the text
// without the blanks at its end, or empty when it is blank.
std::string_view unreadPart(std::string_view rest);

// "Error parsing " + name + " option.  " + what.
[[noreturn]] void throwParseError(std::string_view name, std::string_view what);

// Text in double quotes, for naming the offending part of a value.
std::string quoted(std::string_view text);

}  // namespace vandric
