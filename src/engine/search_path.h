#pragma once

namespace vandric {

// The search loops. A count path may visit the children of a node in any
// order and counts them all when the node is expanded; an ordered path visits
// them in the element order, as the sequence lines need, and handles required
// elements and order bounds.
enum class SearchPath {
  countWord,    // count only, one 64-bit word per set
  countWide,    // count only, one 128-bit integer per set
  countMulti,   // count only, sets of three to eight words (up to 512 elements)
  orderedWord,  // lines, required elements or order bounds, 64-bit sets
  orderedWide,  // the same, 128-bit sets
  orderedScan,  // sets of several words: lines, restrictions, or more than eight words
};

// The path's name, as tests and benchmarks show it: "count-word",
// "count-wide", "count-multi", "ordered-word", "ordered-wide", "ordered-scan".
const char* searchPathName(SearchPath path);

// The widest sets, in 64-bit words, that the count loop takes as one value
// (WordBits); wider ones take the scan loop.
constexpr int mostCountWords = 8;

// Whether this processor has the bit-counting and shift instructions that
// the faster copy of the count loop is compiled for.
bool fastCountInstructions();

// Whether the path is a count path, which walks the sets in value order.
inline bool isCountPath(SearchPath path) {
  return path == SearchPath::countWord || path == SearchPath::countWide ||
         path == SearchPath::countMulti;
}

}  // namespace vandric
