#pragma once

#include <string>

namespace vandric {

// The usage text that every command-line error message carries; it depends on
// the option names only.
const std::string& usageText();

}  // namespace vandric
