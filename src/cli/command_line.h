#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vandric {

class Settings;

// The long options, which the entry reads; the option parser skips them.
namespace longOption {
inline constexpr std::string_view help = "--help";
inline constexpr std::string_view version = "--version";
inline constexpr std::string_view plainSearch = "--plain-search";
inline constexpr std::string_view noWarnings = "--no-warnings";
inline constexpr std::string_view json = "--json=";              // followed by the file name
inline constexpr std::string_view plot = "--plot=";              // followed by the file name
inline constexpr std::string_view checkpoint = "--checkpoint=";  // followed by the file name
inline constexpr std::string_view resume = "--resume=";          // followed by the file name
inline constexpr std::string_view checkpointInterval = "--checkpoint-interval=";  // seconds
inline constexpr std::string_view outputCap = "--output-cap=";  // bytes, or with K, M or G
// The run's memory budget: "--memory=SIZE", or "--memory" with SIZE the next
// argument; bytes, or with K, M or G.
inline constexpr std::string_view memory = "--memory=";
inline constexpr std::string_view memoryApart = "--memory";
inline constexpr std::string_view progress = "--progress";
inline constexpr std::string_view noProgress = "--no-progress";
}  // namespace longOption

bool isLongOption(std::string_view argument);

// Reads the arguments into the settings, option by option in the order they
// are given. Raises CommandLineException for the first option in error; the
// options before it have taken effect. What the run ignores (an argument
// that selects no option and is no long option, characters after a value)
// is added to the settings' warnings.
void parseCommandLine(const std::vector<std::string>& arguments, Settings& settings);

}  // namespace vandric
