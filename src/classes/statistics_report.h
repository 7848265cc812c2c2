#pragma once

#include <string>

#include "classes/statistics.h"
#include "config/settings.h"

namespace vandric {

// The whole statistics report, every line ending in a line break, exactly as
// it goes to the console and to the statistics file.
std::string statisticsReportText(const Settings& settings, const Statistics& statistics);

}  // namespace vandric
