#pragma once

#include <cstdint>
#include <vector>

namespace vandric {

struct OutputSegment;
struct SearchTables;

// A piece of the search that one thread runs: the subtree of the node whose
// prefix is `prefix`. A donated task resumes a node that its donor already
// closed, at the candidate where the donor stopped (on a count path, whose
// donor has counted the node's children too, with the subtrees of the
// children left); the root task starts fresh. Its output goes to `segment`, which sits in the
// output order exactly where the subtree sits in the depth-first order.
struct SearchTask {
  std::vector<std::int32_t> prefix;
  std::vector<std::uint64_t> excludedBits;  // negated subsums of the prefix
  std::int32_t segment = 0;                 // candidate scan position ...
  std::int32_t cursor = 0;                  // ... in the element order
  bool excludeLast = false;
  unsigned __int128 candidates = 0;  // groups of up to 128 elements: what is left to try
  std::int32_t firstCandidate = -1;  // where a donated task starts, for ordering
  bool resume = false;
  // A resumed task whose node takes its first candidate alone: the subtree
  // of one child.
  bool single = false;
  // Counting by orbits: the tables of the task's orbit (null: the run's
  // own), and what each of its atoms and ignored nodes counts for, the size
  // of the orbit.
  const SearchTables* tables = nullptr;
  std::int64_t weight = 1;
  std::int32_t orbit = -1;  // the orbit's number, -1 for a search of the whole tree
  // The part of the whole search this subtree is taken to be, for the
  // progress estimate only: the roots share 1, and a donation passes on the
  // part of its donor's share that it takes. Checkpoints do not keep it.
  double share = 0;
  OutputSegment* output = nullptr;
  // A search over several processes that writes lines: the stream its
  // output goes out as, once it has left the process it was made in (0:
  // none).
  std::uint64_t stream = 0;
};

}  // namespace vandric
