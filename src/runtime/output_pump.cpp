#include "runtime/output_pump.h"

#include <chrono>

#include "base/output_sink.h"
#include "engine/attention_bits.h"
#include "output/ordered_output.h"
#include "output/sequence_line_writer.h"
#include "runtime/interrupts.h"

namespace vandric {

OutputPump::OutputPump(OrderedOutput& output, SequenceLineWriter& lines, OutputSink* console,
                       OutputSink* sequenceFile, std::atomic<std::uint32_t>& attention,
                       bool writesLines)
    : output_(output),
      lines_(lines),
      console_(console),
      sequenceFile_(sequenceFile),
      attention_(attention),
      askForLines_(writesLines) {}

void OutputPump::flushSinks() {
  if (console_ != nullptr) console_->flush();
  if (sequenceFile_ != nullptr) sequenceFile_->flush();
}

const OutputSink* OutputPump::sinkFailure() const {
  if (sequenceFile_ != nullptr && sequenceFile_->failed()) return sequenceFile_;
  return nullptr;
}

const OutputSink* OutputPump::run(const std::function<bool()>& tick) {
  auto lastFlush = std::chrono::steady_clock::now();
  while (true) {
    const bool more = output_.take(batch_, std::chrono::milliseconds(10));
    for (const auto& chunk : batch_) lines_.write(chunk);
    if (!batch_.empty()) flushSinks();
    output_.recycle(batch_);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFlush >= std::chrono::milliseconds(50)) {
      flushSinks();
      if (askForLines_) attention_.fetch_or(wantFlush);
      lastFlush = now;
    }
    if (const OutputSink* failed = sinkFailure()) return failed;
    if (pendingSignal() != 0 || !more) return nullptr;
    if (tick && !tick()) return nullptr;
    if (attention_.load() & stopNow) return nullptr;
  }
}

const OutputSink* OutputPump::drain(bool sinkFailed) {
  output_.take(batch_, std::chrono::milliseconds(0));
  if (!sinkFailed)
    for (const auto& chunk : batch_) lines_.write(chunk);
  output_.recycle(batch_);
  flushSinks();
  return sinkFailure();
}

}  // namespace vandric
