#include "cli/value_readers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/exception.h"

namespace vandric {
namespace {

// A delimiter at the very end is followed by one more, empty piece: "2,3," gives "2,", "3," and
// "". Empty text still yields one empty piece, so atEnd() is false at first.
TEST(ListSplitter, PiecesKeepTheirDelimiterAndTheLastMayBeEmpty) {
  struct Case {
    std::string text;
    char delimiter;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"2 4", ' ', {"2 ", "4"}},   {"2,3,", ',', {"2,", "3,", ""}}, {"", ',', {""}},
      {",,", ',', {",", ",", ""}}, {"2 4", ',', {"2 4"}},
  };
  for (const Case& c : cases) {
    ListSplitter splitter(c.text, c.delimiter);
    std::vector<std::string> pieces;
    while (!splitter.atEnd()) pieces.emplace_back(splitter.nextPiece());
    EXPECT_EQ(pieces, c.pieces) << "text: \"" << c.text << "\"";
  }
}

// Leading white space and a sign are accepted, and reading stops at the first character that is
// not a digit, so "/BL7,8" gives 7.
TEST(ReadInteger, ReadsLikeAStreamExtraction) {
  struct Case {
    std::string argument;
    std::int32_t value;
  };
  const std::vector<Case> cases = {
      {"/BL12abc", 12},
      {"/BL-3", -3},
      {"/BL+7", 7},
      {"/BL \t\n7", 7},
      {"/BL-0", 0},
      {"/BL0007", 7},
      {"/BL2147483647", 2147483647},
      {"/BL-2147483648", -2147483647 - 1},
      {"/BL7,8", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readInteger(c.argument, "/BL"), c.value) << c.argument;
  }
}

TEST(ReadInteger, VeryLongDigitRunsAreOutOfRangeNotUndefined) {
  const std::string digits(5000, '9');
  try {
    readInteger("/BL" + digits + "x", "/BL");
    FAIL() << "accepted";
  } catch (const CommandLineException& e) {
    // The quoted text leaves out the trailing "x": the digit run is cut off before its range is
    // judged.
    EXPECT_EQ(e.reason, "Error parsing /BL option.  \"" + digits + "\" is out of range.");
  }
  // Leading zeros do not count against the range.
  EXPECT_EQ(readInteger("/BL" + std::string(5000, '0') + "42", "/BL"), 42);
}

TEST(ReadBracketList, TextAndNextPosition) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
    std::size_t next;
    std::string rest = "";  // what the last argument holds after the "]"
  };
  const std::vector<Case> cases = {
      {{"/G[2 4]", "/M"}, "2 4", 1},
      {{"/G[2", "4]x", "/M"}, "2 4", 2, "x"},
      {{"/G[2", "x", "y]z]", "/M"}, "2 x y", 3, "z]"},
      {{"/G[]"}, "", 1},
      {{"/G[a]b]"}, "a", 1, "b]"},
      {{"/G[", "]"}, " ", 2},
      {{"/G[4] "}, "4", 1, " "},
  };
  for (const Case& c : cases) {
    const BracketList list = readBracketList(c.args.begin(), c.args.end(), "/G");
    EXPECT_EQ(list.text, c.text) << c.args[0];
    EXPECT_EQ(static_cast<std::size_t>(list.next - c.args.begin()), c.next) << c.args[0];
    EXPECT_EQ(list.rest, c.rest) << c.args[0];
    EXPECT_EQ(bracketArgument("/G", list), "/G[" + c.text + "]" + c.rest) << c.args[0];
  }
}

// The sizes of --output-cap (at most 2^40 bytes) and of --memory (at most
// 2^50): what each accepts and refuses, the bounds, the units, and the
// digit count that a run of leading zeros may not pass.
TEST(ReadByteSize, SizesReadAsTheOptionsGiveThem) {
  constexpr std::uint64_t cap = std::uint64_t{1} << 40;
  constexpr std::uint64_t memory = std::uint64_t{1} << 50;
  const struct {
    const char* text;
    std::uint64_t largest;
    std::uint64_t bytes;  // 0: refused
  } cases[] = {
      {"1", memory, 1},
      {"4096", memory, 4096},
      {"2K", memory, 2048},
      {"3M", memory, std::uint64_t{3} << 20},
      {"5G", memory, std::uint64_t{5} << 30},
      {"1048576G", memory, memory},
      {"1125899906842624", memory, memory},
      {"0000000000000001", memory, 1},
      {"00000000000000001", memory, 0},
      {"1048577G", memory, 0},
      {"1125899906842625", memory, 0},
      {"0", memory, 0},
      {"0G", memory, 0},
      {"", memory, 0},
      {"G", memory, 0},
      {"12X", memory, 0},
      {"12k", memory, 0},
      {"1.5G", memory, 0},
      {"-1", memory, 0},
      {"+1", memory, 0},
      {" 1", memory, 0},
      {"2G ", memory, 0},
      {"2GG", memory, 0},
      {"99999999999999999999", memory, 0},
      {"1", cap, 1},
      {"4K", cap, 4096},
      {"256M", cap, std::uint64_t{256} << 20},
      {"1024G", cap, cap},
      {"1048576M", cap, cap},
      {"1099511627776", cap, cap},
      {"0000000000001", cap, 1},
      {"00000000000001", cap, 0},
      {"1025G", cap, 0},
      {"1048577M", cap, 0},
      {"1099511627777", cap, 0},
      {"1T", cap, 0},
      {"0", cap, 0},
      {"0K", cap, 0},
      {"", cap, 0},
      {"4 M", cap, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(readByteSize(c.text, c.largest), c.bytes)
        << "\"" << c.text << "\" up to " << c.largest;
}

// What a value leaves unread is worth a warning unless it is blank; blanks
// before it stay, as the argument holds them, those after it go.
TEST(UnreadPart, BlankRestsAreNothing) {
  const struct {
    std::string rest;
    std::string part;
  } cases[] = {{"", ""}, {" \t", ""}, {"x", "x"}, {"x ", "x"}, {" x", " x"}, {"rder", "rder"}};
  for (const auto& c : cases) EXPECT_EQ(unreadPart(c.rest), c.part) << '"' << c.rest << '"';
}

}  // namespace
}  // namespace vandric
