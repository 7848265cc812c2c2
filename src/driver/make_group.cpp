#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver/exception.h"
#include "driver/settings.h"
#include "group/cyclic_group.h"
#include "group/direct_sum_group.h"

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

void Settings::makeGroup(const std::vector<std::int32_t>& moduli) {
  // Refuse before anything changes, so a refused /G leaves the record intact.
  const std::string problem = groupBuildProblem(moduli);
  if (!problem.empty()) throw RunException(problem);

  // The required elements are handles into the old group; they die with it.
  requiredElements.clear();
  group_.reset();
  try {
    if (moduli.size() == 1) {
      group_ = std::make_unique<CyclicGroup>(moduli[0]);
    } else {
      auto sum = std::make_unique<DirectSumGroup>();
      sum->components.reserve(moduli.size());
      for (std::int32_t m : moduli) sum->components.push_back(std::make_unique<CyclicGroup>(m));
      group_ = std::move(sum);
    }
    if (blockSize == 0) blockSize = group_->lengthBound() + 1;
    group_->initialise(*this);
  } catch (const std::bad_alloc&) {
    // A half-built group must not be left behind for the search to read.
    group_.reset();
    throw RunException("Not enough memory to build the group.");
  }
}

}  // namespace vandric
