#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vandric {

class Group;
class Settings;

// What a search will hold, worked out from the group and the settings before
// any of it is allocated, so that a search that cannot fit is refused at once
// instead of growing until the machine runs out.
struct SearchFootprint {
  std::size_t tables = 0;     // shared by the threads: compiled tables, translation masks
  std::size_t perThread = 0;  // one thread's frames down to the deepest node
  std::int32_t deepest = 0;   // the longest atom the search can find; nodes lie shallower
  // Where lines are written, the buffers of lines beside the output that
  // waits for its turn: each thread's, and the writer's and spare ones.
  std::size_t lineBuffersPerThread = 0;
  std::size_t lineBuffersShared = 0;
};

// `lines` says whether the run builds sequence lines (and so needs the
// element texts).
SearchFootprint searchFootprint(const Group& group, const Settings& settings, bool lines);

// Where this process's memory ends: what may be resident (the physical
// memory, or less where the process's cgroup says so, as under a batch
// scheduler or in a container), and the address space (ulimit -v or -d), 0
// where no limit is set.
struct MemoryLimits {
  std::size_t resident = 0;
  std::size_t addressSpace = 0;
};
MemoryLimits memoryLimits();
// The lesser limit of a cgroup's memory files: `cgroupPaths` is the content
// of /proc/self/cgroup, `root` where the cgroup file systems are mounted; 0
// for none. The limits of the cgroup's ancestors hold too.
std::size_t cgroupMemoryLimit(const std::string& cgroupPaths, const std::string& root);

// The memory this process may use: the lesser of the two.
std::size_t memoryAllowance();

// A run's memory budget (--memory), by default this share of the allowance:
// the rest is for the allocator's slack, the program itself and the system.
constexpr std::size_t defaultBudgetShare = 4;  // in quarters: 3 of 4
// With `hostRanks` processes of one job on the host, each takes its part of
// what may be resident there (the address space is each process's own).
std::size_t defaultMemoryBudget(int hostRanks = 1);

// Raises RunException("Not enough memory.") when the search cannot fit in a
// budget of `memory` bytes (0: the default budget) even on one thread: when
// the shared tables, or one thread's frames down to the deepest node, would
// take more than their part of it.
void requireSearchFits(const SearchFootprint& footprint, std::size_t memory);

// The share of the budget that each of the two large parts of a search, the
// shared tables and the frames of all threads together, may take.
inline std::size_t partOfAllowance(std::size_t memory) {
  return memory != 0 ? memory / 4 : ~std::size_t{0};
}
// The parts of the budget for the run's class machines, and for the output
// that waits for its turn (at most `cap`, the default).
inline std::size_t classPart(std::size_t memory) {
  return memory / 8;
}
inline std::size_t outputPart(std::size_t memory, std::size_t cap) {
  return memory != 0 ? std::min(cap, memory / 8) : cap;
}

// The address space a search thread reserves beside its frames: its stack
// and its allocator arena (glibc's are 64 MiB each, up to 8 per core).
std::size_t threadReserve();

// How many of `asked` threads fit in the budget `memory`: each thread's
// frames within the frames' part, and under a limit on the address space
// every thread's reserve, frames and buffers of lines beside the rest of
// the run (`rest`: the tables, the class machines, the output that waits)
// and the shared buffers of lines. At least 1.
int threadsThatFit(const SearchFootprint& footprint, std::size_t memory, std::size_t rest,
                   int asked, bool addressSpaceLimited);

// The room of the run's class counts summed over its threads, as they grow
// and as they are read out (SharedClassCounts): what the budget `memory`
// leaves beside the rest of the run (`rest`: the tables, the class
// machines, the output that waits) and each of `threads` threads' frames and
// own class counts (`ownCounts` bytes), and at least a quarter of the
// budget and 16 MiB. No bound without a budget.
std::size_t classCountRoom(const SearchFootprint& footprint, std::size_t memory, std::size_t rest,
                           int threads, std::size_t ownCounts);

// Under a limit on the address space: at most `arenas` allocator arenas for
// the whole process, so that the threads started beside the search's (to
// merge the counts, to free the tables) share the arenas of those that were
// counted rather than reserve 64 MiB more each.
void limitArenas(int arenas);

}  // namespace vandric
