#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/time_left.h"
#include "engine/search_progress.h"

namespace vandric {

// The figures as the line shows them, e.g.
// "  about 37% done  about 3 min left  12.3 s  4,215,001 atoms  183 M nodes/s":
// the estimate first and the time left (when known) next, so that a narrow
// terminal, which cuts the line, keeps them; then the time so far, the atoms
// and the rate.
std::string progressText(const ProgressFigures& figures,
                         std::optional<double> secondsLeft = std::nullopt);

// One line on a file descriptor (standard error) that overwrites itself:
// each show returns to the start of the line, writes the text and blanks
// what is left of the longer text before it. Only carriage returns and
// blanks, so it works on any terminal; on a terminal the text is cut to its
// width, since a line that wraps could not be overwritten. Cleared when it
// goes, so that whatever ends the run (its report, an error, an interrupt)
// starts on an empty line. The time left is shown once the estimate has
// settled (see TimeLeft).
class ProgressLine {
 public:
  explicit ProgressLine(int fd) : fd_(fd) {}
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void show(const ProgressFigures& figures);
  // Blanks the line and leaves the cursor at its start; nothing if it was
  // never shown.
  void clear();

 private:
  void put(const std::string& bytes);

  int fd_;
  TimeLeft timeLeft_;
  std::size_t shown_ = 0;  // characters of the line now on show
};

}  // namespace vandric
