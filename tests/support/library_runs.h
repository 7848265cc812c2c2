#pragma once

// Runs through the library's public face, for the tests that need only a
// run's results: the counts of its report, and the lines of its sequence
// file with the counts of the same run.

#include <string>
#include <vector>

#include <vandric/vandric.h>

namespace vandric::librarycheck {

// The sequence file's lines of one run, in its order, and that run's counts.
struct AtomsAndCounts {
  std::string file;  // every line with its line break, as the file holds them
  std::vector<std::string> lines;
  Counts counts;
};

inline AtomsAndCounts atomsAndCounts(const AbelianGroup& group, const Request& request) {
  AtomsAndCounts run;
  AtomStream stream(group, request);
  std::string chunk;
  while (stream.read(chunk) == AtomStream::Read::Lines) run.file += chunk;
  for (std::size_t at = 0; at < run.file.size();) {
    const std::size_t end = run.file.find('\n', at);
    run.lines.push_back(run.file.substr(at, end - at));
    at = end + 1;
  }
  run.counts = stream.counts();
  return run;
}

// The moduli as the console program names the group, for messages.
inline std::string groupText(const AbelianGroup& group) {
  return "/G[" + group.name() + "]";
}

}  // namespace vandric::librarycheck
