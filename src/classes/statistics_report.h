#pragma once

#include <cstddef>
#include <string>

#include "classes/statistics.h"
#include "config/settings.h"

namespace vandric {

// The whole statistics report, every line ending in a line break, exactly as
// it goes to the console and to the statistics file; the lines of a large
// class table are written on up to `threads` threads.
std::string statisticsReportText(const Settings& settings, const Statistics& statistics,
                                 std::size_t threads = 1);

// Whether the run searched every zero-sum free sequence, so that the little
// cross number k(G) is known: no bound below length 3 or below |G| (no atom
// is longer), no element withheld or required, no order bound.
bool searchedEveryZeroSumFreeSequence(const Settings& settings);

}  // namespace vandric
