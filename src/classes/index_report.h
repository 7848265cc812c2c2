#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "classes/statistics.h"

namespace vandric {

// The atoms of each index, over every length.
std::map<std::int32_t, std::int64_t> atomsByIndex(const Statistics& statistics);
// The atoms by length, then index; the counts of none left out.
std::map<std::int32_t, std::map<std::int32_t, std::int64_t>> atomsByLengthAndIndex(
    const Statistics& statistics);

// The index part of the report (cyclic groups, with the index asked for):
// a line per index found, increasing, with its number of atoms, how many
// indices there are, then a line per length and index with the atoms of
// that length and index, by length and then index.
std::string indexReport(const Statistics& statistics);

}  // namespace vandric
