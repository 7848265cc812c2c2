// Builds groups of 2^20, 2^22 and 2^24 elements the way /G does, each in a
// child process of its own, and prints the wall time of the build and the
// child's peak resident set size. Arguments, when given, are one group each,
// its moduli separated by commas: bench_group_build 1024,1024 16777216
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"

namespace {

std::vector<std::int32_t> moduliOf(const std::string& text) {
  std::vector<std::int32_t> moduli;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) moduli.push_back(std::stoi(part));
  return moduli;
}

void buildAndReport(const std::string& text) {
  const std::vector<std::int32_t> moduli = moduliOf(text);
  const auto start = std::chrono::steady_clock::now();
  vandric::Settings settings;
  settings.makeGroup(moduli);
  const auto stop = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(stop - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kibibytes.
  std::printf("group %-16s elements %9d available %9d build %7.3f s peak RSS %8.1f MB\n",
              text.c_str(), settings.group().elementCount(), settings.elements().availableCount(),
              seconds, static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> groups(argv + 1, argv + argc);
  if (groups.empty())
    groups = {"1024,1024",
              "1048576",
              "2048,2048",
              "4194304",
              "4096,4096",
              "16777216",
              "2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2"};
  for (const std::string& g : groups) {
    const pid_t child = fork();
    if (child == 0) {
      buildAndReport(g);
      std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("group %-16s failed\n", g.c_str());
      return 1;
    }
  }
  return 0;
}
