#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandric {

// The arguments one option took up: its own and, for a value in brackets
// or a long option's value standing apart, those after it.
struct OptionSpan {
  std::string_view name;  // the option's name, as its row gives it
  std::size_t first = 0;  // the index of its argument
  std::size_t count = 1;
};

// What the command line asks of the run around the search: the long
// options' values, as the parser read them, and the warnings of every
// option. Plain values only; what they mean is the run's to work out, so
// that it is read in one place and acted on in another.
struct RunRequest {
  bool help = false;
  bool version = false;
  bool plainSearch = false;
  // --index: the index of every atom, over a cyclic group.
  bool index = false;
  bool warningsShown = true;
  // --invariants: the section of the group's invariants after the report.
  bool invariants = false;
  // The last of --progress and --no-progress; none: as the terminal says.
  std::optional<bool> progress;
  // Empty where the option is not given; the parser refuses an empty value.
  std::string jsonFile;
  std::string plotFile;
  // --plot-size as written ("640x480"); the run reads it.
  std::string plotSize;
  std::string checkpointFile;
  std::string resumeFile;
  // As written: the run reads the number, so that its refusal comes in
  // the order the checks of the run make.
  std::string checkpointInterval;
  std::string outputCap;
  std::string memory;
  // What the command line holds but the run ignores: arguments that are no
  // option, characters after a value. Each is one line.
  std::vector<std::string> warnings;
  // Every option read, in order, with the arguments it took.
  std::vector<OptionSpan> options;
};

}  // namespace vandric
