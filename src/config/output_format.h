#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vandric {

// How a sequence line writes its terms: one by one ("1 + 1 + 3"), or each
// distinct element once with its multiplicity ("1^2 + 3").
enum class OutputFormat : std::int32_t { Standard = 0, RunLength = 1 };

// The summary's name of each format, by its value.
inline constexpr std::array<std::string_view, 2> formatNames = {
    "Standard Format", "Run Length Encoded (i.e. Multiplicity Format)"};

inline std::string_view formatName(OutputFormat format) {
  return formatNames[static_cast<std::size_t>(format)];
}

}  // namespace vandric
