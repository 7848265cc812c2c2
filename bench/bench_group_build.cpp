// Builds Z_1024+Z_1024 (2^20 elements) the way /G does and prints the wall
// time and the peak resident set size, for comparison from run to run.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "config/settings.h"

int main() {
  const auto start = std::chrono::steady_clock::now();
  vandric::Settings settings;
  settings.makeGroup({1024, 1024});
  const auto stop = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(stop - start).count();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kibibytes.
  std::printf(
      "bench_group_build Z_1024+Z_1024: elements %zu available %zu build %.3f s peak RSS %.1f MB\n",
      settings.group().elementCount(), settings.group().available().size(), seconds,
      usage.ru_maxrss / 1024.0);
  return 0;
}
