// Feeds arbitrary argument vectors to the command-line parser. The input is
// split at NUL and newline bytes into arguments. Any crash, sanitizer report,
// uncaught exception or leak is a fault; a refused command line is not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/exception.h"
#include "cli/command_line.h"
#include "config/settings.h"

namespace {

constexpr std::size_t maxInputSize = 4096;
constexpr std::size_t maxArguments = 64;
// Groups up to this order build in well under a millisecond; larger ones are
// correct but would make each run slow and the fuzzer blind.
constexpr std::int64_t maxFuzzedGroupOrder = 4096;

std::vector<std::string> splitArguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0' || c == '\n') {
      if (args.size() == maxArguments) break;
      args.emplace_back();
    } else {
      args.back() += c;
    }
  }
  return args;
}

// The product of every digit run in the arguments that a "/G" list may take
// up, from the "/G" argument to the first later one holding a "]". Pieces that
// are not numbers count too, which only makes the estimate larger.
bool asksForALargeGroup(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("/G", 0) != 0) continue;
    std::int64_t product = 1;
    for (std::size_t j = i; j < args.size(); ++j) {
      std::int64_t run = -1;
      for (const char c : args[j] + ' ') {
        if (c >= '0' && c <= '9') {
          run = run < 0 ? c - '0' : run * 10 + (c - '0');
          if (run > maxFuzzedGroupOrder) return true;
        } else if (run >= 0) {
          if (run > 0) product *= run;
          if (product > maxFuzzedGroupOrder) return true;
          run = -1;
        }
      }
      if (args[j].find(']') != std::string::npos) break;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > maxInputSize) return 0;
  const std::vector<std::string> args = splitArguments(data, size);
  if (asksForALargeGroup(args)) return 0;

  vandric::Settings settings;
  try {
    parseCommandLine(args, settings);
    if (settings.hasGroup()) {
      // What the driver asks for next must be well defined after any parse.
      volatile std::size_t n = settings.sequenceFileName().size() +
                               settings.statsFileName().size() +
                               static_cast<std::size_t>(settings.elements().availableCount());
      (void)n;
    }
  } catch (const vandric::Exception& e) {
    volatile std::size_t n = e.message().size();
    (void)n;
  }
  return 0;
}
