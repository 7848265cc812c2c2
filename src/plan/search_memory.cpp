#include "plan/search_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/exception.h"
#include "config/settings.h"
#include "engine/search_path.h"
#include "engine/search_tables.h"
#include "engine/search_worker.h"
#include "group/atom_index.h"
#include "group/group.h"
#include "output/ordered_output.h"

namespace vandric {

SearchFootprint searchFootprint(const Group& group, const Settings& settings, bool lines) {
  SearchFootprint f;
  const auto size = static_cast<std::size_t>(group.elementCount());
  const std::size_t words = (size + 63) / 64;
  const std::size_t factors = group.moduli().size();
  const std::int32_t upper = searchLengthBound(group.moduli(), settings.upperBound);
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
  // The index (over cyclic groups): its table of products, shared, and the
  // sums each frame carries, one per unit up to n/2.
  if (settings.request.index && group.rank() <= 1) {
    f.tables += CyclicIndex::tableBytesFor(group.elementCount());
    f.perThread += (static_cast<std::size_t>(f.deepest) + 2) *
                   CyclicIndex::widthFor(group.elementCount()) * sizeof(std::int64_t);
  }
  if (lines) {
    f.lineBuffersPerThread = outputBuffersPerThread;
    f.lineBuffersShared = outputBuffersShared;
  }
  return f;
}

void requireSearchFits(const SearchFootprint& footprint, std::size_t memory) {
  const std::size_t part = partOfAllowance(memory != 0 ? memory : defaultMemoryBudget());
  if (footprint.tables > part || footprint.perThread > part)
    throw RunException("Not enough memory.");
}

namespace {

// A limit as a cgroup file holds it: a number of bytes, or "max" for none.
std::size_t limitIn(const std::string& file) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text) || text.empty() || text == "max") return 0;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    if (value > (~std::size_t{0} - 9) / 10) return 0;  // beyond any machine: no limit
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

}  // namespace

std::size_t cgroupMemoryLimit(const std::string& cgroupPaths, const std::string& root) {
  std::size_t least = 0;
  auto take = [&](std::size_t limit) {
    if (limit != 0) least = least == 0 ? limit : std::min(least, limit);
  };
  // Lines "id:controllers:path": cgroup v2 has id 0 and no controllers, v1
  // names "memory" among its controllers. The cgroup and each ancestor up
  // to the root may set a limit.
  std::istringstream lines(cgroupPaths);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    std::string directory;
    std::string file;
    if (controllers.empty()) {
      directory = root;
      file = "memory.max";
    } else {
      std::istringstream names(controllers);
      std::string name;
      bool memory = false;
      while (std::getline(names, name, ',')) memory = memory || name == "memory";
      if (!memory) continue;
      directory = root + "/memory";
      file = "memory.limit_in_bytes";
    }
    while (true) {
      take(limitIn(directory + path + "/" + file));
      if (path.empty() || path == "/") break;
      const std::size_t slash = path.find_last_of('/');
      path = slash == std::string::npos ? "" : path.substr(0, slash);
    }
  }
  return least;
}

MemoryLimits memoryLimits() {
  MemoryLimits limits;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  limits.resident = pages > 0 && pageSize > 0
                        ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize)
                        : 0;
  std::ifstream in("/proc/self/cgroup");
  std::stringstream paths;
  paths << in.rdbuf();
  const std::size_t cgroup = cgroupMemoryLimit(paths.str(), "/sys/fs/cgroup");
  if (cgroup != 0)
    limits.resident = limits.resident == 0 ? cgroup : std::min(limits.resident, cgroup);
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      limits.addressSpace = limits.addressSpace == 0
                                ? limit.rlim_cur
                                : std::min<std::size_t>(limits.addressSpace, limit.rlim_cur);
  }
  return limits;
}

std::size_t memoryAllowance() {
  const MemoryLimits limits = memoryLimits();
  if (limits.resident == 0) return limits.addressSpace;
  if (limits.addressSpace == 0) return limits.resident;
  return std::min(limits.resident, limits.addressSpace);
}

std::size_t defaultMemoryBudget(int hostRanks) {
  MemoryLimits limits = memoryLimits();
  limits.resident /= static_cast<std::size_t>(std::max(hostRanks, 1));
  std::size_t allowance = limits.resident;
  if (allowance == 0 || (limits.addressSpace != 0 && limits.addressSpace < allowance))
    allowance = limits.addressSpace;
  return allowance / defaultBudgetShare * (defaultBudgetShare - 1);
}

std::size_t threadReserve() {
  std::size_t stack = std::size_t{8} << 20;
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    std::size_t size = 0;
    if (pthread_attr_getstacksize(&attributes, &size) == 0 && size > 0) stack = size;
    pthread_attr_destroy(&attributes);
  }
  constexpr std::size_t arena = std::size_t{64} << 20;
  return stack + arena;
}

int threadsThatFit(const SearchFootprint& footprint, std::size_t memory, std::size_t rest,
                   int asked, bool addressSpaceLimited) {
  std::size_t fit = std::max(asked, 1);
  if (memory == 0) return static_cast<int>(fit);
  fit = std::min(fit, partOfAllowance(memory) / std::max<std::size_t>(footprint.perThread, 1));
  if (addressSpaceLimited) {
    const std::size_t shared = rest + footprint.lineBuffersShared;
    const std::size_t left = memory > shared ? memory - shared : 0;
    fit = std::min(fit,
                   left / (threadReserve() + footprint.perThread + footprint.lineBuffersPerThread));
  }
  return static_cast<int>(std::max<std::size_t>(fit, 1));
}

std::size_t classCountRoom(const SearchFootprint& footprint, std::size_t memory, std::size_t rest,
                           int threads, std::size_t ownCounts) {
  if (memory == 0) return ~std::size_t{0};
  const std::size_t taken =
      rest + static_cast<std::size_t>(std::max(threads, 1)) * (footprint.perThread + ownCounts);
  // A floor as the machines' states and the threads' own counts have one:
  // the counts of a small run fit any budget that lets it start.
  constexpr std::size_t least = std::size_t{16} << 20;
  return std::max({memory > taken ? memory - taken : 0, memory / 4, least});
}

void limitArenas(int arenas) {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, std::max(arenas, 1));
#else
  (void)arenas;
#endif
}

}  // namespace vandric
