#pragma once

#include <string>
#include <vector>

#include "classes/statistics.h"
#include "config/settings.h"

namespace vandric {

// What the JSON document says of the run beyond its settings and counts.
struct RunFacts {
  std::vector<std::string> arguments;
  int threads = 0;
  double wallSeconds = 0;
};

// Whether this build can write JSON (it needs nlohmann-json at build time).
bool jsonAvailable();

// Everything the report holds, as one JSON document (see the README for the
// schema), ending in a line break.
std::string jsonReportText(const Settings& settings, const Statistics& statistics,
                           const RunFacts& facts);

}  // namespace vandric
