#pragma once

#include <cstdint>

namespace vandric {

// Bits of SearchShared::attention, which every search thread reads once per
// node it expands: almost always 0, so the check costs one load of a shared
// line. Those who only raise or clear a bit (the output pump, the progress
// line, the signal handler) need no more of the search than this.
// `pauseNow`: hand every task's unsearched rest back to the queue, for a
// checkpoint. `wantProgress`: publish a snapshot for the progress line (see
// SearchProgress).
enum AttentionBits : std::uint32_t {
  wantWork = 1,
  wantFlush = 2,
  stopNow = 4,
  pauseNow = 8,
  wantProgress = 16
};

}  // namespace vandric
