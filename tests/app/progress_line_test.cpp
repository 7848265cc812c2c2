// The progress line, seen the way a user sees it: the real program with its
// standard error on a real pseudo-terminal, next to the same run with its
// standard error in a file. The line is on a terminal only (or where it is
// forced), cleared before anything else comes, and never changes a byte of
// standard output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"

namespace vandric::e2e {
namespace {

const std::string binary = VANDRIC_BINARY;

// A run of about three seconds, in which the line is redrawn a few times.
const std::vector<std::string> longRun = {"/G[62]", "/OFX", "--plain-search", "/T2"};

std::vector<std::string> with(std::vector<std::string> arguments, const std::string& more) {
  arguments.push_back(more);
  return arguments;
}

// One run with its standard error, and with `bothOnTerminal` its standard
// output too, on the slave side of a pseudo-terminal `columns` wide; what
// the terminal received is read from the master side as it comes.
class TerminalRun {
 public:
  TerminalRun(const std::vector<std::string>& arguments, unsigned short columns = 200,
              bool bothOnTerminal = false)
      : work_(madeWorkDir(scratch_)),
        terminal_(openedTerminal(columns)),
        child_(binary, arguments, work_,
               bothOnTerminal ? ChildStream::toDescriptor(terminal_.slave)
                              : ChildStream::toFile(scratch_.path() / "stdout"),
               ChildStream::toDescriptor(terminal_.slave)) {
    ::close(terminal_.slave);
    terminal_.slave = -1;
  }
  ~TerminalRun() {
    child_.stop();
    if (terminal_.master >= 0) ::close(terminal_.master);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads the terminal until the program has closed it (EIO), then reaps it.
  void wait() {
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(terminal_.master, buffer, sizeof buffer);
      if (n > 0) {
        shown_.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    child_.wait();
  }

  // Reads what the terminal receives until `seen` holds for it or the
  // deadline passes; whether it held.
  bool readUntil(const std::function<bool(const std::string&)>& seen,
                 std::chrono::steady_clock::time_point deadline) {
    char buffer[4096];
    while (!seen(shown_)) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      pollfd p{terminal_.master, POLLIN, 0};
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(wait, 100)) + 1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      const ssize_t n = ::read(terminal_.master, buffer, sizeof buffer);
      if (n > 0)
        shown_.append(buffer, static_cast<std::size_t>(n));
      else if (!(n < 0 && errno == EINTR))
        return seen(shown_);
    }
    return true;
  }
  void sendSignal(int signal) { child_.sendSignal(signal); }

  int exitCode() const { return child_.exitCode(); }
  const std::string& terminal() const { return shown_; }
  std::string out() const { return readWholeFile(scratch_.path() / "stdout"); }

 private:
  // Both sides close-on-exec: the child keeps the slave side as its standard
  // streams only, so that the master side reads EIO once the run has ended.
  struct Terminal {
    int master = -1;
    int slave = -1;
  };
  static Terminal openedTerminal(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    Terminal t;
    if (::openpty(&t.master, &t.slave, nullptr, nullptr, &size) != 0)
      throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    if (::fcntl(t.master, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(t.slave, F_SETFD, FD_CLOEXEC) != 0)
      throw std::runtime_error(std::string("fcntl: ") + std::strerror(errno));
    return t;
  }

  ScratchDir scratch_;
  std::filesystem::path work_;
  Terminal terminal_;
  ChildProcess child_;
  std::string shown_;
};

// The figures of one drawing of the line, padded with blanks: the fields
// between its double blanks, the empty indent first, or none when the text is
// no drawing:
// "  about 37% done  about 3 min left  12.3 s  4,215,001 atoms  183 M nodes/s"
// (the time left only once the estimate has settled).
std::vector<std::string> drawingFields(const std::string& s) {
  const auto only = [](const std::string& t, const std::string& allowed) {
    return !t.empty() && t.find_first_not_of(allowed) == std::string::npos;
  };
  const std::string text = s.substr(0, s.find_last_not_of(' ') + 1);
  std::vector<std::string> fields;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t next = text.find("  ", at);
    fields.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 2;
  }
  const std::vector<std::string> none;
  if ((fields.size() != 5 && fields.size() != 6) || !fields[0].empty()) return none;
  const auto ends = [](const std::string& t, const std::string& tail) {
    return t.size() > tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
  };
  const auto starts = [](const std::string& t, const std::string& head) {
    return t.size() > head.size() && t.compare(0, head.size(), head) == 0;
  };
  const auto head = [](const std::string& t, std::size_t drop) {
    return t.substr(0, t.size() - drop);
  };
  // The estimate first.
  const std::string about = "about ";
  const std::string done = "% done";
  if (!starts(fields[1], about) || !ends(fields[1], done) ||
      !only(fields[1].substr(about.size(), fields[1].size() - about.size() - done.size()),
            "0123456789."))
    return none;
  // Then the time left, when there is one: "about 40 s left", "about 3 min
  // left", "about 1.5 h left".
  const bool timeLeft = fields.size() == 6;
  if (timeLeft) {
    const std::string& left = fields[2];
    if (!starts(left, about) || !ends(left, " left")) return none;
    const std::string amount = left.substr(about.size(), left.size() - about.size() - 5);
    const std::size_t blank = amount.find(' ');
    const std::string unit = blank == std::string::npos ? "" : amount.substr(blank + 1);
    if ((unit != "s" && unit != "min" && unit != "h") ||
        !only(amount.substr(0, blank), "0123456789."))
      return none;
  }
  // The time as seconds, or past a minute (a slow build under a sanitizer)
  // as minutes and seconds, past an hour as hours and minutes.
  const std::string& time = fields[timeLeft ? 3 : 2];
  const auto number = [&](std::size_t from, std::size_t to) {
    return to != std::string::npos && only(time.substr(from, to - from), "0123456789");
  };
  const auto twoDigits = [&](std::size_t from, std::size_t to) {
    return to == from + 2 && number(from, to);
  };
  const std::size_t hours = time.find(" h ");
  const std::size_t minutes = time.find(" min");
  if (hours != std::string::npos) {
    if (!number(0, hours) || !ends(time, " min") || !twoDigits(hours + 3, time.size() - 4))
      return none;
  } else if (minutes != std::string::npos) {
    if (!number(0, minutes) || time.compare(minutes, 5, " min ") != 0 || !ends(time, " s") ||
        !twoDigits(minutes + 5, time.size() - 2))
      return none;
  } else if (!ends(time, " s") || !only(head(time, 2), "0123456789.")) {
    return none;
  }
  const std::string& atoms = fields[timeLeft ? 4 : 3];
  if (!ends(atoms, " atoms") || !only(head(atoms, 6), "0123456789,")) return none;
  const std::string& rateField = fields[timeLeft ? 5 : 4];
  if (!ends(rateField, " nodes/s")) return none;
  std::string rate = head(rateField, 8);
  if (rate.size() > 2 && rate[rate.size() - 2] == ' ' &&
      std::string("kMGT").find(rate.back()) != std::string::npos)
    rate = head(rate, 2);
  if (!only(rate, "0123456789.")) return none;
  return fields;
}

bool isDrawing(const std::string& s) {
  return !drawingFields(s).empty();
}

// The pieces between carriage returns: each drawing of the line, blanks
// included.
std::vector<std::string> drawings(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = text.find('\r', at);
    pieces.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return pieces;
    at = end + 1;
  }
}

// A progress line as drawn: each drawing starts at the start of the line,
// shows the figures (or, on a narrow terminal, as much of them as fits) and
// blanks what is left of the one before; the last one blanks the line and
// returns to its start. `rest`: what follows the cleared line.
void expectDrawnAndCleared(const std::string& text, std::size_t width = 200,
                           std::string* rest = nullptr) {
  ASSERT_FALSE(text.empty()) << "no progress line";
  ASSERT_EQ(text.front(), '\r') << text;
  const std::vector<std::string> pieces = drawings(text.substr(1));
  ASSERT_GE(pieces.size(), 3u) << "the line was not redrawn: " << text;
  if (rest != nullptr)
    *rest = pieces.back();
  else
    EXPECT_EQ(pieces.back(), "") << "something follows the cleared line";
  const std::string& cleared = pieces[pieces.size() - 2];
  EXPECT_EQ(cleared.find_first_not_of(' '), std::string::npos) << "the last drawing is not blank";
  std::size_t shown = 0;
  for (std::size_t i = 0; i + 2 < pieces.size(); ++i) {
    SCOPED_TRACE(pieces[i]);
    const std::string visible = pieces[i].substr(0, pieces[i].find_last_not_of(' ') + 1);
    EXPECT_LE(pieces[i].size(), width - 1) << "longer than the terminal is wide";
    EXPECT_GE(pieces[i].size(), shown) << "leaves part of the drawing before it";
    if (width >= 100) {
      EXPECT_TRUE(isDrawing(pieces[i]));
    } else {
      // Cut to the width, the line keeps its estimate whole: it comes first.
      const std::size_t done = visible.find("% done");
      EXPECT_EQ(visible.rfind("  about ", 0), 0u);
      EXPECT_NE(done, std::string::npos) << "the estimate was cut";
    }
    shown = visible.size();
  }
  EXPECT_EQ(cleared.size(), shown) << "the clearing does not cover the last drawing";
}

TEST(E2eProgressTest, OnlyATerminalOrTheForcedLineShowsItAndStandardOutputNeverChanges) {
  // All at once, to spare the time of five runs in a row.
  TerminalRun onTerminal(longRun);
  TerminalRun narrow(longRun, 40);
  TerminalRun switchedOff(with(longRun, "--no-progress"));
  BinaryRun inFile(binary, longRun);
  BinaryRun forced(binary, with(longRun, "--progress"));
  onTerminal.wait();
  narrow.wait();
  switchedOff.wait();
  inFile.wait();
  forced.wait();

  ASSERT_EQ(inFile.exitCode(), 0);
  EXPECT_EQ(inFile.err(), "") << "a file got the progress line";
  const std::string out = inFile.out();
  ASSERT_NE(out.find("total sequences found"), std::string::npos) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos);
  {
    SCOPED_TRACE("on a terminal");
    EXPECT_EQ(onTerminal.exitCode(), 0);
    EXPECT_EQ(onTerminal.out(), out);
    expectDrawnAndCleared(onTerminal.terminal());
  }
  {
    SCOPED_TRACE("on a terminal 40 columns wide");
    EXPECT_EQ(narrow.exitCode(), 0);
    EXPECT_EQ(narrow.out(), out);
    expectDrawnAndCleared(narrow.terminal(), 40);
  }
  {
    SCOPED_TRACE("--no-progress on a terminal");
    EXPECT_EQ(switchedOff.exitCode(), 0);
    EXPECT_EQ(switchedOff.out(), out);
    EXPECT_EQ(switchedOff.terminal(), "");
  }
  {
    SCOPED_TRACE("--progress into a file");
    EXPECT_EQ(forced.exitCode(), 0);
    EXPECT_EQ(forced.out(), out);
    expectDrawnAndCleared(forced.err());
  }
}

// The time left joins the line once the estimate has settled, after the
// estimate and before the time so far, and stays on it. Z_100 over the whole
// tree takes hours on two threads, so the run is still searching when the
// time left has appeared; it is then interrupted.
TEST(E2eProgressTest, TheTimeLeftFollowsTheEstimateOnceItHasSettled) {
  TerminalRun run({"/G[100]", "/OFX", "--plain-search", "/T2"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  const bool shown = run.readUntil(
      [](const std::string& text) {
        const std::size_t end = text.rfind('\r');
        return end != std::string::npos && text.find(" left  ") != std::string::npos &&
               text.find(" left  ") < end;
      },
      deadline);
  run.sendSignal(SIGINT);
  run.wait();
  ASSERT_TRUE(shown) << "no time left within two minutes: " << run.terminal();
  ASSERT_EQ(run.exitCode(), 130) << "the run ended before the signal";
  // The drawings up to the cleared line; the interrupt's message follows it.
  std::vector<std::string> pieces = drawings(run.terminal());
  ASSERT_GE(pieces.size(), 3u);
  EXPECT_EQ(pieces.front(), "");
  pieces.erase(pieces.begin());
  const auto cleared = std::find_if(pieces.begin(), pieces.end(), [](const std::string& p) {
    return p.find_first_not_of(' ') == std::string::npos;
  });
  ASSERT_NE(cleared, pieces.end()) << "the line was not cleared";
  pieces.erase(cleared, pieces.end());
  bool left = false;
  for (const std::string& piece : pieces) {
    SCOPED_TRACE(piece);
    const std::vector<std::string> fields = drawingFields(piece);
    ASSERT_FALSE(fields.empty()) << "not a drawing of the line";
    const bool hasLeft = fields.size() == 6;
    EXPECT_TRUE(hasLeft || !left) << "the time left came and went";
    left = left || hasLeft;
  }
  EXPECT_TRUE(left);
}

// Atoms shown on the same terminal would cut into the line, so it stays off
// there unless forced.
TEST(E2eProgressTest, AtomsShownOnTheTerminalKeepTheLineOff) {
  TerminalRun shown({"/G[52]", "/OFX", "/D1", "/T2"}, 200, true);
  shown.wait();
  EXPECT_EQ(shown.exitCode(), 0);
  EXPECT_NE(shown.terminal().find("total sequences found"), std::string::npos);
  EXPECT_EQ(shown.terminal().find("% done"), std::string::npos);
}

// An interrupt's message comes after the line has been cleared, never on it.
// Z_100 over the whole tree takes hours on two threads: the run is still
// searching when the line has appeared and the signal comes, however busy the
// machine; a run of seconds, as above, may end first on a busy one.
TEST(E2eProgressTest, TheInterruptMessageFollowsTheClearedLine) {
  BinaryRun run(binary, {"/G[100]", "/OFX", "--plain-search", "/T2", "--progress"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The child creates the file it writes standard error to.
  auto errorSoFar = [&] {
    try {
      return run.err();
    } catch (const std::runtime_error&) {
      return std::string();
    }
  };
  while (errorSoFar().find("% done") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no progress line appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.sendSignal(SIGINT);
  run.wait();
  ASSERT_EQ(run.exitCode(), 130) << "the run ended before the signal";
  std::string rest;
  expectDrawnAndCleared(run.err(), 200, &rest);
  EXPECT_EQ(rest.rfind("Interrupted by SIGINT before the search was complete: ", 0), 0u) << rest;
  EXPECT_EQ(run.out().find('\r'), std::string::npos);
}

}  // namespace
}  // namespace vandric::e2e
