#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace vandric {

// f(0), ..., f(n - 1): spread, each on a thread of its own, f(0) on this
// one; or else all on this one, where there is too little to do to pay for
// starting threads.
template <typename F>
void onThreads(std::size_t n, bool spread, const F& f) {
  if (!spread) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (std::size_t i = 1; i < n; ++i) threads.emplace_back([&f, i] { f(i); });
  if (n > 0) f(0);
  for (auto& t : threads) t.join();
}

}  // namespace vandric
