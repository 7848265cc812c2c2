/*
 * Prints the usage text to standard output and returns 0.
 */
#include <iostream>

#include "cmdline/usage_text.h"

int main() {
  std::cout << vandric::usageText();
  return 0;
}
