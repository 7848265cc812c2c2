// The progress line of a job under a real mpirun: the leader draws it, with
// the figures of every rank, and a job without it prints and writes what it
// does without the line.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vandric::e2e {
namespace {

using Arguments = std::vector<std::string>;

// mpirun as CI runs it (see mpi_run_test.cpp), with the variable that has
// the leader record every estimate beside the nodes searched (see
// app/progress_log.h) when `log` is given.
Arguments onRanks(int ranks, const Arguments& arguments, const std::string& log = "") {
  Arguments line = {"--allow-run-as-root", "--oversubscribe", "--bind-to", "none"};
  if (!log.empty()) line.insert(line.end(), {"-x", "VANDRIC_PROGRESS_LOG=" + log});
  line.insert(line.end(), {"-np", std::to_string(ranks), VANDRIC_MPI_BINARY});
  line.insert(line.end(), arguments.begin(), arguments.end());
  return line;
}

struct Report {
  double seconds;
  std::uint64_t nodes;
  double done;
};

TEST(MpiProgressTest, TheLeaderDrawsTheLineOfTheWholeJob) {
  // Z_80 by orbits takes about 20 s of processor time: on three ranks of
  // one thread each the job searches for several seconds, and the line is
  // drawn from the first second on. Under mpirun no rank's standard error is
  // a terminal, so the line is asked for.
  const Arguments run = {"/G[80]", "/OFX", "/T1"};
  BinaryRun watched(VANDRIC_MPIRUN,
                    onRanks(3, {"/G[80]", "/OFX", "/T1", "--progress"}, "progress.log"));
  BinaryRun plain(VANDRIC_MPIRUN, onRanks(3, run));
  watched.wait();
  plain.wait();
  ASSERT_EQ(plain.exitCode(), 0) << plain.err();
  ASSERT_EQ(watched.exitCode(), 0) << watched.err();
  EXPECT_EQ(plain.err(), "") << "a job that was not asked drew a line";
  EXPECT_EQ(watched.out(), plain.out());
  EXPECT_EQ(watched.file("80{Stats}.txt"), plain.file("80{Stats}.txt"));

  // The line as the program on its own draws it: each drawing from the
  // start of the line, the estimate first, and blanked at the end.
  const std::string err = watched.err();
  ASSERT_FALSE(err.empty()) << "no line";
  ASSERT_EQ(err.front(), '\r');
  std::vector<std::string> pieces;
  for (std::size_t at = 1; at <= err.size();) {
    const std::size_t end = std::min(err.find('\r', at), err.size());
    pieces.push_back(err.substr(at, end - at));
    at = end + 1;
  }
  // The drawings, the blanks that clear the last one and nothing after them.
  ASSERT_GE(pieces.size(), 3u) << err;
  EXPECT_EQ(pieces.back(), "");
  pieces.pop_back();
  EXPECT_EQ(pieces.back().find_first_not_of(' '), std::string::npos) << "not cleared: " << err;
  pieces.pop_back();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(pieces[i]);
    EXPECT_EQ(pieces[i].rfind("  about ", 0), 0u);
    EXPECT_NE(pieces[i].find("% done  "), std::string::npos);
    EXPECT_NE(pieces[i].find(" atoms  "), std::string::npos);
    EXPECT_NE(pieces[i].find(" nodes/s"), std::string::npos);
  }

  // The figures are the job's: the nodes of every rank, and the parts done
  // of all of them, which follow those nodes. The leader's alone would stop
  // near a third of the job's nodes, its part done too.
  std::istringstream log(watched.file("progress.log"));
  std::vector<Report> reports;
  std::string word;
  std::uint64_t total = 0;
  while (log >> word) {
    if (word == "end") {
      double seconds = 0;
      log >> seconds >> total;
      break;
    }
    Report r{std::stod(word), 0, 0};
    log >> r.nodes >> r.done;
    reports.push_back(r);
  }
  ASSERT_GT(total, 0u) << "the log has no end";
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.size(), pieces.size()) << "a drawing for every report";
  for (const Report& r : reports) {
    SCOPED_TRACE(r.seconds);
    EXPECT_NEAR(r.done, static_cast<double>(r.nodes) / static_cast<double>(total), 0.15);
  }
  EXPECT_GT(static_cast<double>(reports.back().nodes) / static_cast<double>(total), 0.5)
      << "the last report, at " << reports.back().seconds << " s";
}

}  // namespace
}  // namespace vandric::e2e
