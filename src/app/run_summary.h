#pragma once

#include <string>

#include "config/settings.h"

namespace vandric {

// The lines printed before the search starts.
std::string runSummaryText(const Settings& settings);

}  // namespace vandric
