/*
 * Numbers the output formats so that each value is the index of its name in formatNames.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vandric {

enum OutputFormat : std::int32_t { Standard = 0, RunLength = 1 };

inline constexpr std::array<std::string_view, 2> formatNames = {
    "Standard Format", "Run Length Encoded (i.e. Multiplicity Format)"};

}  // namespace vandric
