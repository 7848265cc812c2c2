#pragma once

#include <cstdint>
#include <vector>

#include "engine/search_task.h"

namespace vandric {

struct SearchTables;
class SubsumTranslation;

// Knuth's estimate of the number of nodes in each task's subtree (D. E.
// Knuth, "Estimating the efficiency of backtrack programs", Math. Comp. 29,
// 1975): walk down from the task's node taking a random child at every step;
// the sum, over the steps, of the product of the numbers of children met so
// far is on average the number of nodes below the node. The subtrees of
// these searches differ by orders of magnitude (over Z_n, the orbit of the
// units holds nearly all of the work), which even a few hundred walks tell
// apart. All walks together take a fixed amount of work, a few milliseconds,
// and the same walks are taken on every run.
//
// `orbitOf`: counting by orbits, the orbit of each element; a task of orbit
// o searches only elements of orbit o and later ones. `valueOrder`: the tree
// of the count paths, which take the elements in value order whatever the
// leading elements.
std::vector<double> subtreeSizes(const SearchTables& tables, const SubsumTranslation& translation,
                                 const std::vector<SearchTask>& tasks,
                                 const std::vector<std::int32_t>* orbitOf, bool valueOrder);

// Shares 1 out among the tasks in proportion to `sizes`; with no sizes,
// equally.
void shareOut(std::vector<SearchTask>& tasks, const std::vector<double>& sizes = {});

}  // namespace vandric
