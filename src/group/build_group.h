#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "group/group.h"

namespace vandric {

// Largest number of elements a group may have; larger groups are refused
// before anything is allocated.
inline constexpr std::int64_t maxGroupOrder = std::int64_t{1} << 24;

// Why a list of moduli cannot be built into a group, or the empty text when it
// can: a modulus below 1, or an order above maxGroupOrder. The chain condition
// is the command line's business.
std::string groupBuildProblem(const std::vector<std::int32_t>& moduli);

// The group of the moduli, which must pass groupBuildProblem.
std::unique_ptr<Group> buildGroup(const std::vector<std::int32_t>& moduli);

}  // namespace vandric
