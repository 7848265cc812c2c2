/*
 * Writes a sequence as terms joined by " + ", or a multiplicity map with repeat counts as powers.
 */
#include "output/output_format.h"

namespace vandric {

std::ostream& writeStandardForm(std::ostream& out, const Sequence& sequence) {
  bool first = true;
  for (ElementHandle term : sequence) {
    if (!first) out << " + ";
    term->write(out);
    first = false;
  }
  return out;
}

std::ostream& writeRunLengthForm(std::ostream& out, const MultiplicityMap& map) {
  bool first = true;
  for (const auto& [element, count] : map) {
    if (!first) out << " + ";
    element->write(out);
    // A count of 1 is left out: counts 2 and 1 give a^2 + b.
    if (count > 1) out << '^' << count;
    first = false;
  }
  return out;
}

}  // namespace vandric
