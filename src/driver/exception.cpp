/*
 * Joins an error's reason and the usage text with a blank line between.
 */
#include "driver/exception.h"

#include "cmdline/usage_text.h"

namespace vandric {

std::string CommandLineException::message() const {
  return reason + "\n\n" + usageText();
}

}  // namespace vandric
