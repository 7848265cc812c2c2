#include "runtime/interrupts.h"

#include <csignal>

#include "engine/attention_bits.h"

namespace vandric {

namespace {

std::atomic<int> caughtSignal{0};
std::atomic<std::atomic<std::uint32_t>*> target{nullptr};
std::atomic<std::uint32_t> raised{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

extern "C" void onInterrupt(int signal) {
  caughtSignal.store(signal);
  if (auto* attention = target.load()) attention->fetch_or(raised.load());
}

}  // namespace

void installInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int pendingSignal() {
  return caughtSignal.load();
}

void setInterruptTarget(std::atomic<std::uint32_t>* attention, std::uint32_t raise) {
  raised.store(raise);
  target.store(attention);
  if (attention != nullptr && caughtSignal.load() != 0) attention->fetch_or(raise);
}

}  // namespace vandric
