#include "search/search_worker.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sstream>
#include <tuple>

#include "search/work_queue.h"
#include "stats/ordered_output.h"

namespace vandric {

namespace {

// A chunk is handed to the writer once it holds this much.
constexpr std::size_t chunkTarget = std::size_t{1} << 20;

template <typename T>
void appendRaw(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendNumber(std::string& out, std::int32_t value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out.push_back(digits[--n]);
}

// The next candidate of a node, advancing its scan: the first available
// element at or after the cursor, in element order, that is not excluded.
// The last term itself is skipped when its order bound withholds it.
template <typename Frame>
inline std::int32_t scanCandidate(Frame& f, const std::uint64_t* const* masks,
                                  const std::uint64_t* excluded, std::size_t words) {
  while (f.segment < 2) {
    const std::uint64_t* mask = masks[f.segment];
    std::size_t w = static_cast<std::size_t>(f.cursor) >> 6;
    if (w < words) {
      std::uint64_t m = mask[w] & ~excluded[w] & (~std::uint64_t{0} << (f.cursor & 63));
      while (true) {
        if (m != 0) {
          const std::int32_t p = static_cast<std::int32_t>(w * 64) + __builtin_ctzll(m);
          if (p == f.last && f.excludeLast) {
            m &= m - 1;
            continue;
          }
          f.cursor = p + 1;
          return p;
        }
        if (++w >= words) break;
        m = mask[w] & ~excluded[w];
      }
    }
    if (f.segment == 0) {
      f.segment = 1;
      f.cursor = 0;
    } else {
      f.segment = 2;
    }
  }
  return -1;
}

template <typename U>
inline U loadBits(const std::uint64_t* words) {
  U value;
  std::memcpy(&value, words, sizeof value);
  return value;
}

template <typename U>
inline void storeBits(std::uint64_t* words, U value) {
  std::memcpy(words, &value, sizeof value);
}

template <typename U>
inline std::int32_t lowestBit(U value) {
  if constexpr (sizeof(U) == 8) {
    return __builtin_ctzll(value);
  } else {
    const auto low = static_cast<std::uint64_t>(value);
    return low != 0 ? __builtin_ctzll(low)
                    : 64 + __builtin_ctzll(static_cast<std::uint64_t>(value >> 64));
  }
}

}  // namespace

SearchWorker::SearchWorker(SearchShared& shared)
    : shared_(shared), t_(shared.tables), words_(static_cast<std::size_t>(shared.tables.words)) {
  std::size_t longest = static_cast<std::size_t>(t_.size) + 1;
  if (t_.upperBound >= 1) longest = std::min(longest, static_cast<std::size_t>(t_.upperBound));
  counters.lengthCounts.assign(longest + 1, 0);
  scratch_.assign(2 * words_ + 2, 0);
  orderCounts_.assign(t_.divisors.size() + 1, 0);
  runCounts_.assign(t_.size + 2, 0);
  counters.orderClasses.setExactKeys(shared.exactOrderKeys);
  // Small groups get every frame they can ever need up front, so the hot
  // loop never checks for room.
  reserveDepth(words_ <= 2 ? static_cast<std::size_t>(t_.size) + 2 : 64);
}

// Frames grow with the depth actually reached: a prefix over Z_n can hold
// n - 1 terms, and each frame carries a bitset of |G| bits, so a deep path in
// a large group is refused with an out-of-memory error instead of exhausting
// the machine.
void SearchWorker::reserveDepth(std::size_t depth) {
  if (depth <= frames_.size()) return;
  const std::size_t bytesPerFrame = words_ * 8 + sizeof(Frame) + 4;
  const std::size_t limit =
      shared_.frameBudget != 0 ? shared_.frameBudget / bytesPerFrame : ~std::size_t{0};
  if (depth > limit) throw std::bad_alloc();
  const std::size_t want = std::min(std::max(depth, frames_.size() * 2), limit);
  frames_.resize(want);
  bits_.resize(want * words_);
  terms_.resize(want);
}

// The class state of child d+1 of the node at depth d, by appending x: the
// dense counts and the keys, carried forward incrementally on every node.
[[gnu::always_inline]] inline void SearchWorker::pushClasses(std::size_t d, std::int32_t x) {
  const Frame& p = frames_[d];
  Frame& c = frames_[d + 1];
  if (shared_.orderClasses) {
    c.orderKey = p.orderKey + shared_.orderKeys[t_.orderIndex[x]];
    ++orderCounts_[t_.orderIndex[x]];
  }
  if (shared_.multiplicityClasses) {
    if (x == p.last) {
      c.runKey = p.runKey - shared_.runKeys[p.run] + shared_.runKeys[p.run + 1];
      --runCounts_[p.run];
      ++runCounts_[p.run + 1];
    } else {
      c.runKey = p.runKey + shared_.runKeys[1];
      ++runCounts_[1];
    }
  }
}

// The line text of the prefix of child d+1, needed only once the child is
// itself a node with children: a line is built from its parent's prefix
// text, its last term and the closing element.
inline void SearchWorker::pushText(std::size_t d, std::int32_t x) {
  if (!shared_.lines || shared_.runLength) return;
  const Frame& p = frames_[d];
  Frame& c = frames_[d + 1];
  const std::string& text = t_.text[x];
  const std::size_t end = p.textEnd + (d > 0 ? 3 : 0) + text.size();
  if (prefixText_.size() < end) prefixText_.resize(std::max(end, prefixText_.size() * 2));
  char* at = prefixText_.data() + p.textEnd;
  if (d > 0) {
    std::memcpy(at, " + ", 3);
    at += 3;
  }
  std::memcpy(at, text.data(), text.size());
  c.textEnd = static_cast<std::uint32_t>(end);
}

// The whole push, for rebuilding a task's prefix.
void SearchWorker::push(std::size_t d, std::int32_t x) {
  reserveDepth(d + 2);
  const Frame& p = frames_[d];
  Frame& c = frames_[d + 1];
  terms_[d] = x;
  const bool repeat = x == p.last;
  c.last = x;
  c.run = repeat ? p.run + 1 : 1;
  c.sum = t_.add(p.sum, x);
  c.requiredHave = p.requiredHave + (t_.required[x] && !repeat);
  c.excludeLast = t_.bound[x] > 0 && c.run == t_.bound[x];
  pushClasses(d, x);
  pushText(d, x);
}

// Undoes the dense class state of the push that made depth d.
[[gnu::always_inline]] inline void SearchWorker::pop(std::size_t d) {
  if (!shared_.orderClasses && !shared_.multiplicityClasses) return;
  const std::int32_t x = terms_[d - 1];
  const Frame& p = frames_[d - 1];
  if (shared_.orderClasses) --orderCounts_[t_.orderIndex[x]];
  if (shared_.multiplicityClasses) {
    if (x == p.last) {
      --runCounts_[p.run + 1];
      ++runCounts_[p.run];
    } else {
      --runCounts_[1];
    }
  }
}

// Class counting and the line of an atom the search has just counted. The
// dense counts are brought up to the atom (the prefix plus z) for the
// lookups, and back afterwards.
[[gnu::always_inline]] inline void SearchWorker::recordExtras(std::size_t d, std::int32_t z) {
  const Frame& f = frames_[d];
  const bool orderOn = shared_.orderClasses;
  const bool runsOn = shared_.multiplicityClasses;
  const auto length = static_cast<std::int32_t>(d + 1);
  ClassCounter& orders = counters.orderClasses;
  ClassCounter& runs = counters.multiplicityClasses;
  std::uint64_t orderKey = 0;
  std::uint64_t runKey = 0;
  const std::int32_t oi = t_.orderIndex[z];
  const bool repeat = z == f.last;
  if (orderOn) {
    ++orderCounts_[oi];
    orderKey = f.orderKey + shared_.orderKeys[oi];
  }
  if (runsOn) {
    if (repeat) {
      runKey = f.runKey - shared_.runKeys[f.run] + shared_.runKeys[f.run + 1];
      --runCounts_[f.run];
      ++runCounts_[f.run + 1];
    } else {
      runKey = f.runKey + shared_.runKeys[1];
      ++runCounts_[1];
    }
  }
  auto findOrder = [&] {
    return orders.find(orderKey, orderCounts_.data(), static_cast<std::int32_t>(t_.divisors.size()),
                       length, [&](const auto& entries) {
                         std::ostringstream out;
                         writeOrderClass(out, orderClassFromEntries(t_.divisors, entries));
                         return out.str();
                       });
  };
  auto findRuns = [&] {
    return runs.find(runKey, runCounts_.data(), static_cast<std::int32_t>(runCounts_.size()),
                     length, [](const auto& entries) {
                       std::ostringstream out;
                       writeMultiplicityClass(out, multiplicityClassFromEntries(entries));
                       return out.str();
                     });
  };
  std::int32_t orderId = -1;
  std::int32_t multiplicityId = -1;
  if (orderOn && runsOn) {
    CombinedCounter::Slot& slot = counters.combinedClasses.find(
        orderKey, runKey,
        [&](const CombinedCounter::Slot& s) {
          return (orders.exactKeys() ||
                  orders.matchesAt(orders.firstOf(s.orderId), orderCounts_.data(), length)) &&
                 runs.matchesAt(s.multiplicityFirst, runCounts_.data(), length);
        },
        [&] {
          const std::int32_t o = findOrder();
          const std::int32_t m = findRuns();
          return std::tuple{o, m, runs.firstOf(m)};
        });
    ++slot.count;
    orderId = slot.orderId;
    multiplicityId = slot.multiplicityId;
  } else if (orderOn) {
    orderId = findOrder();
    orders.count(orderId);
  } else if (runsOn) {
    multiplicityId = findRuns();
    runs.count(multiplicityId);
  }
  if (orderOn) --orderCounts_[oi];
  if (runsOn) {
    if (repeat) {
      --runCounts_[f.run + 1];
      ++runCounts_[f.run];
    } else {
      --runCounts_[1];
    }
  }
  if (shared_.lines) emitLine(d, z, orderId, multiplicityId);
}

// A line goes into the thread's chunk. With the display on, it is preceded
// by its terms, since whether the console shows it depends on every line
// before it, which only the writer sees in order.
[[gnu::noinline]] void SearchWorker::emitLine(std::size_t d, std::int32_t z, std::int32_t orderId,
                                              std::int32_t multiplicityId) {
  std::string& out = chunk_;
  std::size_t lengthAt = 0;
  if (shared_.display) {
    appendRaw(out, static_cast<std::uint32_t>(d + 1));
    out.append(reinterpret_cast<const char*>(terms_.data()), d * sizeof(std::int32_t));
    appendRaw(out, z);
    lengthAt = out.size();
    appendRaw(out, std::uint32_t{0});
  }
  const std::size_t lineStart = out.size();
  if (!shared_.runLength) {
    out.append(prefixText_.data(), frames_[d - 1].textEnd);
    if (d > 1) out.append(" + ");
    out.append(t_.text[terms_[d - 1]]);
    out.append(" + ");
    out.append(t_.text[z]);
  } else {
    // Runs of equal terms are adjacent, since the sequence is nondecreasing.
    std::size_t i = 0;
    const std::size_t length = d + 1;
    auto term = [&](std::size_t j) { return j < d ? terms_[j] : z; };
    while (i < length) {
      const std::int32_t e = term(i);
      std::size_t j = i + 1;
      while (j < length && term(j) == e) ++j;
      if (i > 0) out.append(" + ");
      out.append(t_.text[e]);
      if (j - i > 1) {
        out.push_back('^');
        appendNumber(out, static_cast<std::int32_t>(j - i));
      }
      i = j;
    }
  }
  if (orderId >= 0) {
    out.push_back('\t');
    out.append(counters.orderClasses.text(orderId));
  }
  if (multiplicityId >= 0) {
    out.push_back('\t');
    out.append(counters.multiplicityClasses.text(multiplicityId));
  }
  out.push_back('\n');
  if (shared_.display) {
    const auto lineBytes = static_cast<std::uint32_t>(out.size() - lineStart);
    std::memcpy(&out[lengthAt], &lineBytes, sizeof lineBytes);
  }
  if (out.size() >= chunkTarget) shared_.output->publish(segment_, chunk_);
}

bool SearchWorker::attend() {
  const std::uint32_t a = shared_.attention.load(std::memory_order_acquire);
  if (a & stopNow) return true;
  if ((a & wantFlush) && shared_.output != nullptr && shared_.output->isHead(segment_)) {
    shared_.attention.fetch_and(~std::uint32_t{wantFlush}, std::memory_order_relaxed);
    if (!chunk_.empty()) shared_.output->publish(segment_, chunk_);
  }
  // A thread with nothing to give away waits a while before it looks again,
  // so that near the end of the search, when idle threads keep asking, the
  // busy ones do not queue up on the lock at every node.
  if ((a & wantWork) && shared_.queue != nullptr) {
    if (offerBackoff_ > 0)
      --offerBackoff_;
    else if (!shared_.queue->offer(*this))
      offerBackoff_ = 4096;
  }
  return false;
}

void SearchWorker::setUp(const SearchTask& task) {
  const std::size_t d0 = task.prefix.size();
  reserveDepth(d0 + 2);
  Frame& root = frames_[0];
  root = Frame{-1, 0, 0, 0, 0, 0, 0, 0, 0, false, 0};
  std::fill(orderCounts_.begin(), orderCounts_.end(), 0);
  std::fill(runCounts_.begin(), runCounts_.end(), 0);
  for (std::size_t d = 0; d < d0; ++d) push(d, task.prefix[d]);
  if (task.excludedBits.empty())
    std::fill(bitsAt(d0), bitsAt(d0) + words_, 0);
  else
    std::copy(task.excludedBits.begin(), task.excludedBits.end(), bitsAt(d0));
  Frame& f = frames_[d0];
  if (task.resume) {
    f.segment = task.segment;
    f.cursor = task.cursor;
    f.excludeLast = task.excludeLast;
  }
  base_ = d0;
  segment_ = task.output;
}

template <typename U>
bool SearchWorker::exploreWordAs(SearchTask& task, bool cyclic, bool extras, bool restricted) {
  if (restricted) {
    if (cyclic)
      return extras ? exploreWord<U, true, true, true>(task)
                    : exploreWord<U, true, false, true>(task);
    return extras ? exploreWord<U, false, true, true>(task)
                  : exploreWord<U, false, false, true>(task);
  }
  if (cyclic)
    return extras ? exploreWord<U, true, true, false>(task)
                  : exploreWord<U, true, false, false>(task);
  return extras ? exploreWord<U, false, true, false>(task)
                : exploreWord<U, false, false, false>(task);
}

void SearchWorker::run(SearchTask& task) {
  if (shared_.lines && chunk_.capacity() < chunkTarget) chunk_.reserve(chunkTarget + 4096);
  const bool cyclic = t_.moduli.size() == 1;
  const bool extras = shared_.lines || shared_.orderClasses || shared_.multiplicityClasses;
  bool completed;
  wordScan_ = words_ <= 2 && !t_.anyLeading;
  if (wordScan_) {
    // Required elements and order bounds cost a little on every node; the
    // unrestricted search does without them.
    const bool restricted = t_.requiredCount > 0 || std::any_of(t_.bound.begin(), t_.bound.end(),
                                                                [](auto b) { return b > 0; });
    if (words_ == 1)
      completed = exploreWordAs<std::uint64_t>(task, cyclic, extras, restricted);
    else
      completed = exploreWordAs<unsigned __int128>(task, cyclic, extras, restricted);
  } else if (words_ == 1) {
    if (cyclic)
      completed = extras ? explore<1, true, true>(task) : explore<1, true, false>(task);
    else
      completed = extras ? explore<1, false, true>(task) : explore<1, false, false>(task);
  } else if (words_ == 2) {
    if (cyclic)
      completed = extras ? explore<2, true, true>(task) : explore<2, true, false>(task);
    else
      completed = extras ? explore<2, false, true>(task) : explore<2, false, false>(task);
  } else {
    completed = extras ? explore<0, false, true>(task) : explore<0, false, false>(task);
  }
  // A stopped task leaves its segment unfinished, so the writer never moves
  // past output that is missing lines.
  if (completed && shared_.output != nullptr) shared_.output->finish(segment_, chunk_);
}

// The depth-first search of one task. A node at depth d (prefix of d terms)
// is entered once: it counts itself as ignored when too short to close,
// closes its prefix, stops at the upper bound, and otherwise builds its
// excluded set from its parent's in one translation, only when it is going
// to be extended. Its candidates are scanned from that set as they are
// needed, so later siblings cost nothing until they are reached.
//
// The tables are read through local pointers so that they stay in registers
// across the frame stores; class counting and line building (Extras) are the
// only parts that leave this function.
template <int W, bool Cyclic, bool Extras>
bool SearchWorker::explore(SearchTask& task) {
  setUp(task);
  const std::size_t d0 = base_;
  const std::int64_t lower = t_.lowerBound;
  const std::int64_t upper = t_.upperBound;
  const std::size_t words = W > 0 ? W : words_;
  const std::int32_t size = t_.size;
  const std::int32_t* negative = t_.negative.data();
  const std::int32_t* rank = t_.rank.data();
  const std::uint8_t* available = t_.available.data();
  const std::uint8_t* required = t_.required.data();
  const std::int32_t* bound = t_.bound.data();
  const std::uint8_t* leading = t_.leading.data();
  const std::int32_t requiredCount = t_.requiredCount;
  const std::uint64_t* masks[2] = {t_.segmentMask[0].data(), t_.segmentMask[1].data()};
  const std::uint64_t full =
      size % 64 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (size % 64)) - 1;
  const SubsumTranslation& translation = shared_.translation;
  const std::atomic<std::uint32_t>& attention = shared_.attention;
  std::int64_t* lengthCounts = counters.lengthCounts.data();
  Frame* frames = frames_.data();
  std::uint64_t* bits = bits_.data();
  std::int32_t* terms = terms_.data();
  std::uint64_t nodes = 0;
  std::uint64_t ignored = 0;
  std::uint64_t found = 0;

  auto next = [&](Frame& f, const std::uint64_t* excluded) {
    return scanCandidate(f, masks, excluded, words);
  };

  auto enter = [&](std::size_t d) {
    Frame& f = frames[d];
    const auto k = static_cast<std::int64_t>(d);
    if (k + 1 < lower) {
      ++ignored;
    } else if (d > 0) {
      const std::int32_t z = negative[f.sum];
      // Only the nondecreasing arrangement is recorded, and the closing
      // element is exempt from the order bounds.
      if (rank[z] >= rank[f.last] && available[z] &&
          f.requiredHave + (required[z] && z != f.last) == requiredCount) {
        ++found;
        ++lengthCounts[d + 1];
        if constexpr (Extras) recordExtras(d, z);
      }
    }
    if (upper >= 1 && k == upper - 1) {
      f.segment = 2;
      return;
    }
    if (d > d0) {
      const std::uint64_t* parent = bits + (d - 1) * words;
      std::uint64_t* own = bits + d * words;
      const std::int32_t y = negative[f.last];
      if constexpr (W == 1) {
        const std::uint64_t p = parent[0];
        std::uint64_t moved;
        if constexpr (Cyclic)
          moved = ((p << y) & full) | (y == 0 ? 0 : p >> (size - y));
        else
          moved = translation.translateWord(p, y);
        own[0] = p | moved | (std::uint64_t{1} << y);
      } else {
        translation.translate(parent, y, own, scratch_.data());
        for (std::size_t w = 0; w < words; ++w) own[w] |= parent[w];
        own[y >> 6] |= std::uint64_t{1} << (y & 63);
      }
    }
    if (f.last < 0) {
      f.segment = 0;
      f.cursor = 0;
    } else {
      f.segment = leading[f.last] ? 0 : 1;
      f.cursor = f.last;
    }
  };

  bool completed = true;
  if (!task.resume) {
    ++nodes;
    enter(d0);
  }
  std::size_t d = d0;
  while (true) {
    const std::int32_t x = next(frames[d], bits + d * words);
    if (x < 0) {
      if (d == d0) break;
      if constexpr (Extras) pop(d);
      --d;
      continue;
    }
    if constexpr (W == 0) {
      reserveDepth(d + 2);
      frames = frames_.data();
      bits = bits_.data();
      terms = terms_.data();
    }
    {
      const Frame& p = frames[d];
      Frame& c = frames[d + 1];
      terms[d] = x;
      const bool repeat = x == p.last;
      c.last = x;
      c.run = repeat ? p.run + 1 : 1;
      if constexpr (Cyclic) {
        const std::int32_t s = p.sum + x;
        c.sum = s >= size ? s - size : s;
      } else {
        c.sum = t_.add(p.sum, x);
      }
      c.requiredHave = p.requiredHave + (required[x] && !repeat);
      c.excludeLast = bound[x] > 0 && c.run == bound[x];
      if constexpr (Extras) {
        pushClasses(d, x);
        pushText(d, x);
      }
    }
    ++d;
    ++nodes;
    if (attention.load(std::memory_order_relaxed) != 0) {
      depth_ = d;
      if (attend()) {
        if (shared_.output != nullptr && shared_.output->isHead(segment_) && !chunk_.empty())
          shared_.output->publish(segment_, chunk_);
        completed = false;
        break;
      }
    }
    enter(d);
  }
  counters.nodes += nodes;
  counters.ignored += ignored;
  counters.found += found;
  return completed;
}

// Groups of at most 128 elements without leading elements: a node's excluded
// set and its candidates are single integers of 64 or 128 bits, and the candidates are formed
// once when the node is entered. A child without candidates is a leaf and is
// handled without ever becoming the current frame, which is most nodes.
template <typename U, bool Cyclic, bool Extras, bool Restricted>
bool SearchWorker::exploreWord(SearchTask& task) {
  setUp(task);
  const std::size_t d0 = base_;
  const std::int64_t lower = t_.lowerBound;
  const std::int64_t upper = t_.upperBound;
  const std::int32_t size = t_.size;
  const std::int32_t* negative = t_.negative.data();
  const std::uint8_t* required = t_.required.data();
  const std::int32_t* bound = t_.bound.data();
  const std::int32_t requiredCount = t_.requiredCount;
  const U avail = loadBits<U>(t_.segmentMask[1].data());
  const U full = size == int(sizeof(U) * 8) ? ~U{0} : (U{1} << size) - 1;
  const std::size_t words = sizeof(U) / 8;
  const SubsumTranslation& translation = shared_.translation;
  const std::atomic<std::uint32_t>& attention = shared_.attention;
  std::int64_t* lengthCounts = counters.lengthCounts.data();
  Frame* frames = frames_.data();
  std::uint64_t* bits = bits_.data();
  std::int32_t* terms = terms_.data();
  std::uint64_t nodes = 0;
  std::uint64_t ignored = 0;
  std::uint64_t found = 0;
  const bool orderOn = shared_.orderClasses;
  const bool runsOn = shared_.multiplicityClasses;
  const bool prefixText = shared_.lines && !shared_.runLength;
  const std::int32_t* orderIndex = t_.orderIndex.data();
  const std::uint64_t* orderKeys = shared_.orderKeys.data();
  const std::uint64_t* runKeys = shared_.runKeys.data();
  std::int32_t* orderCounts = orderCounts_.data();
  std::int32_t* runCounts = runCounts_.data();

  Frame& top = frames[d0];
  if (task.resume) {
    U c = avail & ~loadBits<U>(bits + d0 * words);
    if (task.segment >= 2 || task.cursor >= size)
      c = 0;
    else
      c &= ~U{0} << task.cursor;
    if (top.excludeLast && top.last >= 0) c &= ~(U{1} << top.last);
    top.candidates = c;
  } else {
    // The root: its own closing element would be zero, which is never
    // available.
    ++nodes;
    if (1 < lower) ++ignored;
    top.candidates = (upper == 1) ? U{0} : avail & ~loadBits<U>(bits + d0 * words);
  }

  // The current frame's scan state lives in registers; it is written back
  // to its frame when the search descends below it or someone may look at
  // it (a donation).
  bool completed = true;
  std::size_t d = d0;
  Frame* f = &frames[d0];
  U cand = static_cast<U>(f->candidates);
  U excluded = loadBits<U>(bits + d0 * words);
  std::int32_t fLast = f->last;
  std::int32_t fRun = f->run;
  std::int32_t fSum = f->sum;
  std::int32_t fRequired = f->requiredHave;
  auto load = [&](std::size_t depth) {
    f = &frames[depth];
    cand = static_cast<U>(f->candidates);
    excluded = loadBits<U>(bits + depth * words);
    fLast = f->last;
    fRun = f->run;
    fSum = f->sum;
    fRequired = f->requiredHave;
  };
  while (true) {
    if (__builtin_expect(cand == 0, 0)) {
      if (d == d0) break;
      if constexpr (Extras) pop(d);
      --d;
      load(d);
      continue;
    }
    const std::int32_t x = lowestBit(cand);
    cand &= cand - 1;
    const std::size_t k = d + 1;
    Frame& c = frames[k];
    const bool repeat = x == fLast;
    const std::int32_t run = repeat ? fRun + 1 : 1;
    std::int32_t sum;
    if constexpr (Cyclic) {
      const std::int32_t s = fSum + x;
      sum = s >= size ? s - size : s;
    } else {
      sum = t_.add(fSum, x);
    }
    std::int32_t requiredHave = 0;
    bool excludeLast = false;
    if constexpr (Restricted) {
      requiredHave = fRequired + (required[x] && !repeat);
      excludeLast = bound[x] > 0 && run == bound[x];
    }
    // A leaf needs none of this in its frame; the class and line state do.
    auto fillChild = [&] {
      terms[d] = x;
      c.last = x;
      c.run = run;
      c.sum = sum;
      c.requiredHave = requiredHave;
      c.excludeLast = excludeLast;
    };
    // Class state of the child, undone below when the child is a leaf.
    auto undoClasses = [&] {
      if (orderOn) --orderCounts[orderIndex[x]];
      if (runsOn) {
        if (repeat) {
          --runCounts[run];
          ++runCounts[fRun];
        } else {
          --runCounts[1];
        }
      }
    };
    ++nodes;
    if (__builtin_expect(attention.load(std::memory_order_relaxed) != 0, 0)) {
      fillChild();
      depth_ = k;
      f->candidates = cand;
      const bool stop = attend();
      cand = static_cast<U>(f->candidates);
      if (stop) {
        if (shared_.output != nullptr && shared_.output->isHead(segment_) && !chunk_.empty())
          shared_.output->publish(segment_, chunk_);
        completed = false;
        break;
      }
    }
    bool closes = false;
    std::int32_t z = 0;
    if (static_cast<std::int64_t>(k) + 1 < lower) {
      ++ignored;
    } else {
      z = negative[sum];
      closes = z >= x && ((avail >> z) & 1);
      if constexpr (Restricted)
        closes = closes && requiredHave + (required[z] && z != x) == requiredCount;
      if constexpr (!Extras) {
        found += closes;
        lengthCounts[k + 1] += closes;
      }
    }
    U own = 0;
    U childCand = 0;
    if (upper < 1 || static_cast<std::int64_t>(k) != upper - 1) {
      const std::int32_t y = negative[x];
      U moved;
      if constexpr (Cyclic)
        moved = ((excluded << y) & full) | (excluded >> (size - y));
      else
        moved = translation.translateBits<U>(excluded, y);
      own = excluded | moved | (U{1} << y);
      childCand = avail & ~own & (~U{0} << x);
      if (excludeLast) childCand &= ~(U{1} << x);
    }
    if constexpr (Extras) {
      // Most children are leaves that do not close: they need no class or
      // line state at all.
      if (!closes && childCand == 0) continue;
      fillChild();
      if (orderOn) {
        c.orderKey = f->orderKey + orderKeys[orderIndex[x]];
        ++orderCounts[orderIndex[x]];
      }
      if (runsOn) {
        if (repeat) {
          c.runKey = f->runKey - runKeys[fRun] + runKeys[run];
          --runCounts[fRun];
          ++runCounts[run];
        } else {
          c.runKey = f->runKey + runKeys[1];
          ++runCounts[1];
        }
      }
      if (closes) {
        ++found;
        ++lengthCounts[k + 1];
        recordExtras(k, z);
      }
      if (childCand == 0) {
        undoClasses();
        continue;
      }
      if (prefixText) pushText(d, x);
    } else {
      if (childCand == 0) continue;
      fillChild();
    }
    f->candidates = cand;
    storeBits(bits + k * words, own);
    c.candidates = childCand;
    d = k;
    f = &c;
    cand = childCand;
    excluded = own;
    fLast = x;
    fRun = run;
    fSum = sum;
    fRequired = requiredHave;
  }
  counters.nodes += nodes;
  counters.ignored += ignored;
  counters.found += found;
  return completed;
}

bool SearchWorker::donate(SearchTask& task) {
  // Frames base_..depth_-1 are mid-scan; depth_ has been pushed but not yet
  // entered. The shallowest one with a candidate left holds the largest
  // untouched subtrees.
  for (std::size_t d = base_; d < depth_; ++d) {
    Frame& f = frames_[d];
    const std::uint64_t* excluded = bitsAt(d);
    std::int32_t first;
    if (wordScan_) {
      if (f.candidates == 0) continue;
      first = lowestBit(f.candidates);
      // A word scan resumes from its first remaining candidate; every later
      // one is still in its set, since the set is exactly the available,
      // non-excluded elements from there on.
      f.segment = 1;
      f.cursor = first;
    } else {
      Frame probe = f;
      const std::uint64_t* masks[2] = {t_.segmentMask[0].data(), t_.segmentMask[1].data()};
      first = scanCandidate(probe, masks, excluded, words_);
      if (first < 0) continue;
    }
    task.prefix.assign(terms_.begin(), terms_.begin() + static_cast<std::ptrdiff_t>(d));
    task.excludedBits.assign(excluded, excluded + words_);
    task.segment = f.segment;
    task.cursor = f.cursor;
    task.excludeLast = f.excludeLast;
    task.resume = true;
    task.firstCandidate = first;
    task.output = shared_.output->insertAfter(segment_);
    f.segment = 2;
    f.candidates = 0;
    return true;
  }
  return false;
}

}  // namespace vandric
