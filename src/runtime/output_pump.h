#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vandric {

class OrderedOutput;
class OutputSink;
class SequenceLineWriter;

// The writer side of a search: moves finished output from the threads to the
// sinks in depth-first order while the search runs, and what is left at its
// end. Every 50 ms the thread that owns the head of the output is asked
// (through `attention`) to hand over what it holds; whatever arrives is
// written at once, so a line is on its way out within about 50 ms of being
// found, and writes stay large.
class OutputPump {
 public:
  OutputPump(OrderedOutput& output, SequenceLineWriter& lines, OutputSink* console,
             OutputSink* sequenceFile, std::atomic<std::uint32_t>& attention, bool writesLines);

  // Runs until every segment is finished, a signal arrives, the search is
  // stopped, the sequence file fails or `tick`, called every few
  // milliseconds, returns false. Returns the sink that failed, or null.
  const OutputSink* run(const std::function<bool()>& tick = {});
  // After the threads have ended: writes what the head segments still hold
  // (after a stop, up to the last complete line published) unless a sink has
  // failed, and flushes. Returns the sink that failed, or null.
  const OutputSink* drain(bool sinkFailed);

 private:
  void flushSinks();
  const OutputSink* sinkFailure() const;

  OrderedOutput& output_;
  SequenceLineWriter& lines_;
  OutputSink* console_;
  OutputSink* sequenceFile_;
  std::atomic<std::uint32_t>& attention_;
  bool askForLines_;
  std::vector<std::string> batch_;
};

}  // namespace vandric
