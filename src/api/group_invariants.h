#pragma once

#include <cstdint>
#include <string>

#include "classes/cross_numbers.h"
#include "classes/statistics.h"
#include "config/settings.h"

namespace vandric {

// The invariants of the group that a run establishes: the Davenport
// constant D(G), the longest atom, and with cross numbers K(G), the largest
// cross number of an atom, and k(G), that of a zero-sum free sequence; each
// exact where the search covered every atom, else the best lower bound the
// run gives. D*(G) and K*(G) are the values of the standard construction, and
// lower bounds themselves.
struct GroupInvariants {
  bool exhaustive = false;
  std::int64_t davenport = 1;
  std::int64_t davenportStar = 1;
  bool crossNumbers = false;  // whether the run counted them ("/C")
  Fraction crossNumber;       // K(G), or a lower bound
  Fraction crossNumberStar;   // K*(G)
  Fraction little;            // k(G), or a lower bound
};

// Whether the search covered every atom: whether no restriction of the run
// can have removed one.
bool searchCoveredEveryAtom(const Settings& settings, const Statistics& statistics);

GroupInvariants groupInvariants(const Settings& settings, const Statistics& statistics);

// The section that --invariants adds after the report, from an empty line
// on, every line ending in a line break.
std::string invariantsReportText(const Settings& settings, const Statistics& statistics);

}  // namespace vandric
