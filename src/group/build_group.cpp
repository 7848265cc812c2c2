#include "group/build_group.h"

namespace vandric {

std::string groupBuildProblem(const std::vector<std::int32_t>& moduli) {
  for (std::int32_t m : moduli) {
    if (m < 1) return "Every modulus must be at least 1.";
  }
  std::int64_t product = 1;
  for (std::int32_t m : moduli) {
    product *= m;
    // Stop as soon as the limit is passed, before the product can overflow.
    if (product > maxGroupOrder) {
      return "The group has more than " + std::to_string(maxGroupOrder) +
             " elements, too many to hold in memory.";
    }
  }
  return "";
}

std::unique_ptr<Group> buildGroup(const std::vector<std::int32_t>& moduli) {
  return std::make_unique<Group>(moduli);
}

}  // namespace vandric
