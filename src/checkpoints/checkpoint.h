#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/search_counts.h"
#include "engine/search_task.h"
#include "plan/run_plan.h"

namespace vandric {

class Group;
class Settings;

// What identifies a run for a checkpoint: every fact that changes what the
// search counts or how its tree is cut into tasks, as pairs of a label and
// a value ("group", "64"): the fields of its count plan, one line each (see
// forEachCountFact). How it runs is none of them: a checkpoint resumes on
// any number of threads, any memory and any number of ranks.
using RunIdentity = std::vector<std::pair<std::string, std::string>>;

RunIdentity runIdentity(const CountPlan& plan);
// The identity as programs before the plan was recorded whole wrote it: the
// lines of the run's restrictions, "search", and where they applied "tasks"
// and "little cross number".
RunIdentity olderIdentity(const CountPlan& plan);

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
// Only a regular file is opened (a FIFO or a device could block the run, or
// answer for ever), and its header is read and checked before the rest: a
// file that is no checkpoint, or that names another size than its own, is
// refused without being read, and so is one larger than `mostBytes` (0: a
// quarter of the memory this process may use), which no run that could
// resume here could have written.
std::string readCheckpointFile(const std::string& path, SearchCheckpoint& checkpoint,
                               std::size_t mostBytes = 0);

// What the counts and tasks of a run look like: the checkpoint of a run is
// checked against them before any of it is used, so that a file forged
// with a valid checksum is refused, never followed into a crash, an
// overflow or a huge allocation.
struct CheckpointShape {
  const Group* group = nullptr;
  std::int32_t elements = 0;  // |G|
  std::size_t words = 0;      // words of an element set
  std::int32_t deepest = 0;   // the longest atom the run can find
  // By orbits: the subtrees a task may be of; -1: the run searches the
  // whole tree, and every task is of orbit -1.
  std::int32_t subtrees = -1;
  std::size_t rowLength = 0;  // entries of a row of lengths
  std::size_t rows = 1;       // rows of lengths; more than one: by layer
  bool orders = false;
  bool multiplicities = false;
  std::size_t orderPlaces = 0;  // the divisors of the exponent
  std::size_t layers = 1;       // more than one: every class key ends in its layer
  std::size_t crossRows = 0;    // cross numbers counted alone, in these rows; 0: not
  bool index = false;           // atoms counted by index too
};

// The first thing in which the checkpoint does not fit the run, to follow
// "is" ("damaged: its classes do not fit this run"), or the empty text.
std::string checkpointMisfit(const SearchCheckpoint& checkpoint, const CheckpointShape& shape);

// The first fact in which two runs differ, as a sentence ("its group: 64;
// this run's: 50"), or the empty text when they are the same run.
std::string identityDifference(const RunIdentity& stored, const RunIdentity& current);
// The same against the plan of this run, field by field: an identity that
// records the plan is compared with every field, an older one in its own
// terms (see olderIdentity).
std::string planDifference(const RunIdentity& stored, const CountPlan& plan);

}  // namespace vandric
