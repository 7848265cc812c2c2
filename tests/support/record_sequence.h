#pragma once

#include <ostream>

#include "classes/statistics.h"
#include "config/settings.h"
#include "group/group.h"
#include "group/sequence.h"

namespace vandric {

// The plain recorder: one sequence at a time through the model's own
// operations. The search engine has a compiled recorder of its own that gives
// the same lines and counts; this one is the reference it is checked against.
struct Recorder {
  Statistics statistics;
  Sequence lastDisplayed;
  bool lastDisplayedSet = false;
  std::ostream* console = nullptr;       // displayed lines, when screenDisplay is on
  std::ostream* sequenceFile = nullptr;  // every line, when sequenceOutput is on
};

// Whether the display-depth rule shows `sequence` after `last` was shown last.
bool displayRuleShows(const Sequence& sequence, const Sequence& last, std::int32_t displayDepth);

void recordSequence(const Group& group, const Sequence& sequence, const Settings& settings,
                    Recorder& recorder);

}  // namespace vandric
