#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "classes/class_tables.h"
#include "group/sequence.h"

namespace vandric {

enum OutputFormat : std::int32_t { Standard = 0, RunLength = 1 };

inline constexpr std::array<std::string_view, 2> formatNames = {
    "Standard Format", "Run Length Encoded (i.e. Multiplicity Format)"};

// Terms joined by " + ".
std::ostream& writeStandardForm(std::ostream& out, const Sequence& sequence);
// Distinct elements in element order joined by " + ", "^k" when k > 1.
std::ostream& writeRunLengthForm(std::ostream& out, const MultiplicityMap& map);

}  // namespace vandric
