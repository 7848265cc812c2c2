#include "search/search_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "base/exception.h"
#include "config/settings.h"
#include "group/group.h"
#include "search/search_path.h"
#include "search/search_tables.h"
#include "search/search_worker.h"

namespace vandric {

SearchFootprint searchFootprint(const Group& group, const Settings& settings, bool lines) {
  SearchFootprint f;
  const auto size = static_cast<std::size_t>(group.elementCount());
  const std::size_t words = (size + 63) / 64;
  const std::size_t factors = group.moduli().size();
  const std::int32_t longest = longestAtom(group.moduli());
  const std::int32_t upper =
      settings.upperBound >= 1 ? std::min(settings.upperBound, longest) : longest;
  f.deepest = std::min<std::int32_t>(upper, group.elementCount() + 1);

  // Per element: available, leading and required flags, rank, negative,
  // order place (and its zero stand-in) and bound, and the residues; the
  // texts only where lines are written (a string and its characters).
  std::size_t perElement = 3 + 5 * 4 + 4 * factors;
  if (lines) perElement += sizeof(std::string) + group.text(group.elementCount() - 1).size() + 1;
  f.tables = size * perElement + 2 * words * 8;
  if (words <= 2) f.tables += size * words * 8;               // at-or-after masks
  if (words <= mostCountWords) f.tables += size * words * 8;  // closing masks
  // The translation's masked shifts, one per factor of each element.
  if (words > 2 && words <= mostCountWords) f.tables += size * factors * (2 * words * 8 + 8);
  // Translation masks of multi-word groups: one per factor and residue,
  // kept when they fit in 8 M words.
  std::size_t masks = 0;
  for (std::int32_t m : group.moduli()) masks += static_cast<std::size_t>(m);
  if (words > 2 && masks * words <= (std::size_t{8} << 20)) f.tables += masks * words * 8;

  f.perThread =
      SearchWorker::frameBytes(words) * (static_cast<std::size_t>(f.deepest) + 2) + 2 * words * 8;
  return f;
}

void requireSearchFits(const SearchFootprint& footprint, std::size_t memory) {
  const std::size_t part = partOfAllowance(memory != 0 ? memory : memoryAllowance());
  if (footprint.tables > part || footprint.perThread > part)
    throw RunException("Not enough memory.");
}

std::size_t memoryAllowance() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  std::size_t memory = pages > 0 && pageSize > 0
                           ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize)
                           : 0;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      memory = memory == 0 ? limit.rlim_cur : std::min<std::size_t>(memory, limit.rlim_cur);
  }
  return memory;
}

}  // namespace vandric
