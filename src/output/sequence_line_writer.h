#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/output_sink.h"

namespace vandric {

// Takes the search's output chunks in depth-first order and sends each line
// where it belongs: every line to the sequence file, and to the console the
// lines that the display-depth rule lets through. Chunks from a run with the
// display on carry each line's terms in front of it.
class SequenceLineWriter {
 public:
  SequenceLineWriter(OutputSink* console, OutputSink* sequenceFile, bool display,
                     std::int32_t displayDepth)
      : console_(console), file_(sequenceFile), display_(display), depth_(displayDepth) {}

  void write(const std::string& chunk);

 private:
  OutputSink* console_;
  OutputSink* file_;
  bool display_;
  std::int32_t depth_;
  std::vector<std::int32_t> lastDisplayed_;
  bool lastSet_ = false;
};

}  // namespace vandric
