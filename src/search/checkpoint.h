#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/search_counts.h"
#include "search/search_task.h"

namespace vandric {

class Group;
class Settings;

// What identifies a run for a checkpoint: every fact that changes what the
// search counts or how its tree is cut into tasks, as pairs of a label and
// a value ("group", "64"). The thread count is none of them: a checkpoint
// resumes on any number of threads.
using RunIdentity = std::vector<std::pair<std::string, std::string>>;

// `stabilisers`: whether a search by orbits splits them by their
// stabilisers where it can (see SearchLimits).
RunIdentity runIdentity(const Group& group, const Settings& settings, bool plainSearch,
                        bool stabilisers = true);

// The exact state of a count-only search: the counts of everything searched
// so far, summed over the threads, and the tasks that cover everything not
// yet searched. A task is kept with the number of its orbit (-1 when the
// run searches the whole tree), which gives it its tables and weight again
// on resume. A finished search has no tasks left.
struct SearchCheckpoint {
  RunIdentity identity;
  bool finished = false;
  SearchCounts counts;
  std::vector<SearchTask> pending;
};

// The checkpoint as the bytes of its file: a header that names the format
// and its version, the content, and a CRC-32 of both, so that a damaged or
// truncated file is always refused, never half-read.
std::string encodeCheckpoint(const SearchCheckpoint& checkpoint);
// The same from its parts, which a running search holds apart: the class
// tables of its counts may be large, and are not copied.
std::string encodeCheckpoint(const RunIdentity& identity, bool finished, const SearchCounts& counts,
                             const std::vector<SearchTask>& pending);
// Reads the bytes back; returns the empty text, or what is wrong with them,
// to follow "is" ("truncated", "no Vandric checkpoint", ...).
std::string decodeCheckpoint(std::string_view bytes, SearchCheckpoint& checkpoint);

// Reads a checkpoint file; returns the empty text or the reason it cannot be
// used, to follow the file's name ("cannot be read: ...", "is damaged ...").
std::string readCheckpointFile(const std::string& path, SearchCheckpoint& checkpoint);

// The first fact in which two runs differ, as a sentence ("its group is 64,
// this run's is 50"), or the empty text when they are the same run.
std::string identityDifference(const RunIdentity& stored, const RunIdentity& current);

// Whether every task of the checkpoint lies within a group of `size`
// elements whose sets take `words` words.
bool tasksFit(const SearchCheckpoint& checkpoint, std::int32_t size, std::size_t words);

}  // namespace vandric
