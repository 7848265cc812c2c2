#pragma once

#include <string>
#include <vector>

namespace vandric {

class Settings;

// Reads the arguments into the settings, option by option in the order they
// are given. Raises CommandLineException for the first option in error; the
// options before it have taken effect.
void parseCommandLine(const std::vector<std::string>& arguments, Settings& settings);

}  // namespace vandric
