// Feeds arbitrary bytes to the checkpoint reader, and what it accepts to
// the run that resumes it, as the program would: the counts carried into
// the search and its report, the tasks searched. Any crash, sanitizer
// report, uncaught exception or leak is a fault; a checkpoint refused is
// not.
//
// The first byte of the input chooses the run (its low bits) and whether
// the file's size and checksum are made again for its content (its top
// bit): mutations of a checkpoint's content then reach the checks past the
// checksum, as a forger's would, instead of stopping at it. The seeds are
// real checkpoints of these runs, at their start, midway and finished.
#include <zlib.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/exception.h"
#include "checkpoints/checkpoint.h"
#include "classes/statistics.h"
#include "classes/statistics_report.h"
#include "cli/command_line.h"
#include "config/settings.h"
#include "runtime/run_search.h"

namespace {

// Larger inputs add nothing but time: every seed is a few kilobytes.
constexpr std::size_t maxInputSize = 1 << 16;

struct FuzzedRun {
  std::vector<std::string> arguments;
  bool plainSearch;
};

// Small groups, so that a search from any accepted state ends in
// milliseconds: classes with layers (by orbits) and without (the whole
// tree), orbits split by their stabilisers, cross numbers counted alone,
// and sets of three words.
const FuzzedRun runs[] = {
    {{"/G[12]", "/OFX", "/O", "/M", "/T1"}, false},
    {{"/G[12]", "/OFX", "/O", "/M", "/T1"}, true},
    {{"/G[2 2 2 2]", "/OFX", "/O", "/BU5", "/T1"}, false},
    {{"/G[20]", "/OFX", "/C", "/T1"}, false},
    {{"/G[150]", "/OFX", "/M", "/BU3", "/T1"}, true},
};
constexpr std::size_t runCount = sizeof runs / sizeof runs[0];

// The checkpoint's framing made to fit its content: the size in the
// header and the CRC-32 at the end.
void reframe(std::string& bytes) {
  constexpr std::size_t header = std::string_view("Vandric checkpoint\n").size() + 12;
  if (bytes.size() < header + 4) return;
  const std::uint64_t size = bytes.size() - header - 4;
  for (int i = 0; i < 8; ++i)
    bytes[header - 8 + static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
  const auto crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size() - 4)));
  for (int i = 0; i < 4; ++i)
    bytes[bytes.size() - 4 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > maxInputSize) return 0;
  const FuzzedRun& run = runs[(data[0] & 0x7f) % runCount];
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 0x80) != 0) reframe(bytes);

  vandric::SearchCheckpoint checkpoint;
  if (!vandric::decodeCheckpoint(bytes, checkpoint).empty()) return 0;
  // The run's identity is not asked for: every checkpoint that reads is
  // held against the run, which is more than the program lets through.
  vandric::Settings settings;
  parseCommandLine(run.arguments, settings);
  vandric::CheckpointPlan plan;  // no file: the resumed run writes nothing
  plan.resume = &checkpoint;
  plan.resumeFile = "fuzzed";
  vandric::SearchLimits limits;
  limits.plainSearch = run.plainSearch;
  vandric::Statistics statistics;
  try {
    const vandric::SearchOutcome outcome =
        vandric::runSearch(settings.group(), settings, nullptr, nullptr, statistics, limits, &plan);
    if (outcome.complete) {
      volatile std::size_t n = vandric::statisticsReportText(settings, statistics, 1).size();
      (void)n;
    }
  } catch (const vandric::Exception& e) {
    volatile std::size_t n = e.message().size();
    (void)n;
  }
  return 0;
}
