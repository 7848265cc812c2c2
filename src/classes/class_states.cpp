#include "classes/class_states.h"

#include <algorithm>
#include <new>
#include <sstream>

#include "classes/class_tables.h"
#include "classes/cross_numbers.h"

namespace vandric {

ClassMachine::ClassMachine(std::vector<std::int32_t> rootContent, std::size_t inputs, Step step,
                           std::size_t stateLimit, std::size_t sideWidth)
    : root_(std::move(rootContent)),
      inputs_(std::max<std::size_t>(inputs, 1)),
      step_(std::move(step)),
      limit_(std::max<std::size_t>(stateLimit, 1) + 1),
      sideWidth_(sideWidth),
      // Left unwritten: each row is written when its state is added.
      next_(new std::int32_t[limit_ * inputs_]),
      side_(sideWidth > 0 ? new std::int32_t[limit_ * sideWidth] : nullptr),
      entries_(new Entry[limit_]) {
  freshSlots(1024);
  const std::uint32_t hash = ClassKeySet<>::hash(root_);
  Stripe& stripe = stripes_[stripeOf(hash)];
  std::lock_guard<MoveLock> hold(stripe.lock);
  intern(stripe, root_, hash);
  // The overflow state: no content that a lookup could find, every move back
  // to itself.
  make(stripe, {}, 0);
  for (std::size_t i = 0; i < inputs_; ++i) next_[inputs_ + i] = overflow();
  for (std::size_t i = 0; i < sideWidth_; ++i) side_[sideWidth_ + i] = unknown;
}

std::size_t ClassMachine::reservedBytes(std::size_t stateLimit, std::size_t inputs,
                                        std::size_t sideWidth) {
  return (std::max<std::size_t>(stateLimit, 1) + 1) *
         ((std::max<std::size_t>(inputs, 1) + sideWidth) * sizeof(std::int32_t) + sizeof(Entry));
}

std::size_t ClassMachine::stateBytes(std::size_t contentSize, std::size_t inputs,
                                     std::size_t sideWidth) {
  // The row and side, then the content's values and entry (its values are
  // charged twice and its entry at 12 bytes, which also covers its slot of
  // the lookup, a table that grows by doubling).
  return (std::max<std::size_t>(inputs, 1) + sideWidth) * sizeof(std::int32_t) +
         2 * (contentSize * sizeof(std::int32_t) + sizeof(std::size_t) + sizeof(std::uint32_t)) +
         2 * sizeof(std::uint32_t);
}

bool ClassMachine::affords(std::size_t contentSize) {
  if (charges_ == nullptr) return true;
  const std::size_t bytes = stateBytes(contentSize, inputs_, sideWidth_);
  std::lock_guard<MoveLock> hold(chargeLock_);
  if (prepaid_ < bytes) {
    constexpr std::size_t step = std::size_t{1} << 20;
    if (!charges_->tryCharge(step)) {
      refused_.store(true, std::memory_order_relaxed);
      return false;
    }
    prepaid_ += step;
  }
  prepaid_ -= bytes;
  return true;
}

std::vector<std::int32_t> ClassMachine::content(std::int32_t row) const {
  std::vector<std::int32_t> c;
  contentInto(row, c);
  return c;
}

void ClassMachine::contentInto(std::int32_t row, std::vector<std::int32_t>& content) const {
  const ClassKeyView c = contentView(row);
  content.assign(c.begin(), c.end());
}

std::int64_t ClassMachine::find(ClassKeyView content, std::uint32_t hash) const {
  for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
    const std::uint32_t s = slots_[slot].load(std::memory_order_acquire);
    if (s == 0) return -1;
    const Entry& e = entries_[s - 1];
    if (e.hash == hash && compareClassKeys({e.values, e.size}, content) == 0) return s - 1;
  }
}

std::int32_t ClassMachine::make(Stripe& stripe, ClassKeyView content, std::uint32_t hash) {
  std::size_t id = states_.load(std::memory_order_relaxed);
  do {
    if (id >= limit_) return 1;
  } while (!states_.compare_exchange_weak(id, id + 1, std::memory_order_relaxed));
  if (stripe.left < content.size()) {
    const std::size_t block = std::max<std::size_t>(content.size(), std::size_t{1} << 14);
    // Left unwritten: the pages are touched as contents come.
    stripe.blocks.emplace_back(new std::int32_t[block]);
    stripe.free = stripe.blocks.back().get();
    stripe.left = block;
  }
  std::copy(content.begin(), content.end(), stripe.free);
  entries_[id] = {stripe.free, static_cast<std::uint32_t>(content.size()), hash};
  stripe.free += content.size();
  stripe.left -= content.size();
  for (std::size_t i = 0; i < inputs_; ++i)
    __atomic_store_n(&next_[id * inputs_ + i], unknown, __ATOMIC_RELAXED);
  for (std::size_t i = 0; i < sideWidth_; ++i)
    __atomic_store_n(&side_[id * sideWidth_ + i], unknown, __ATOMIC_RELAXED);
  return static_cast<std::int32_t>(id);
}

void ClassMachine::index(std::uint32_t state) {
  // The entry is written before its slot is claimed, with release, so a
  // lookup under another lock that reads the slot reads the entry too.
  for (std::size_t slot = entries_[state].hash & mask_;; slot = (slot + 1) & mask_) {
    std::uint32_t free = 0;
    if (slots_[slot].compare_exchange_strong(free, state + 1, std::memory_order_release,
                                             std::memory_order_relaxed))
      break;
  }
  indexed_.fetch_add(1, std::memory_order_relaxed);
}

void ClassMachine::freshSlots(std::size_t slots) {
  slots_.reset(new std::atomic<std::uint32_t>[slots]);
  for (std::size_t i = 0; i < slots; ++i) slots_[i].store(0, std::memory_order_relaxed);
  mask_ = slots - 1;
  growAt_ = slots / 4 * 3;
  indexed_.store(0, std::memory_order_relaxed);
}

void ClassMachine::grow() {
  for (Stripe& s : stripes_) s.lock.lock();
  if (indexed_.load(std::memory_order_relaxed) >= growAt_) {
    freshSlots(2 * (mask_ + 1));
    const std::size_t made = states_.load(std::memory_order_relaxed);
    for (std::size_t state = 0; state < made; ++state)
      if (state != 1) index(static_cast<std::uint32_t>(state));
  }
  for (Stripe& s : stripes_) s.lock.unlock();
}

std::int32_t ClassMachine::intern(Stripe& stripe, ClassKeyView content, std::uint32_t hash) {
  const std::int64_t found = find(content, hash);
  if (found >= 0) return static_cast<std::int32_t>(found);
  if (states_.load(std::memory_order_relaxed) >= limit_ || !affords(content.size())) return 1;
  const std::int32_t state = make(stripe, content, hash);
  if (state != 1) index(static_cast<std::uint32_t>(state));
  return state;
}

std::int32_t ClassMachine::advance(std::int32_t row, std::int32_t input) {
  std::int32_t* at = &next_[static_cast<std::size_t>(row + input)];
  // The content is stepped before any lock is taken: the row's content
  // never moves.
  thread_local std::vector<std::int32_t> stepped;
  const ClassKeyView from = contentView(row);
  stepped.assign(from.begin(), from.end());
  step_(stepped, input);
  const std::uint32_t hash = ClassKeySet<>::hash(stepped);
  Stripe& stripe = stripes_[stripeOf(hash)];
  while (true) {
    {
      std::lock_guard<MoveLock> hold(stripe.lock);
      // Another thread may have worked it out while this one waited: it
      // stepped to the same content, under the same lock.
      const std::int32_t known = __atomic_load_n(at, __ATOMIC_RELAXED);
      if (known >= 0) return known;
      // With at most one state in the making under each lock, the slots
      // never fill.
      if (indexed_.load(std::memory_order_relaxed) < growAt_) {
        const std::int32_t next =
            intern(stripe, stepped, hash) * static_cast<std::int32_t>(inputs_);
        __atomic_store_n(at, next, __ATOMIC_RELEASE);
        return next;
      }
    }
    grow();
  }
}

namespace {

// Order classes: the number of terms per order place.
void addOrder(std::vector<std::int32_t>& counts, std::int32_t place) {
  ++counts[static_cast<std::size_t>(place)];
}

// Multiplicity classes: the length of the run still open at the end, then
// the lengths of the finished runs, ascending. A repeated term (input 1)
// lengthens the open run; any other term finishes it and opens a run of one.
void addRun(std::vector<std::int32_t>& runs, std::int32_t repeat) {
  const std::int32_t open = runs[0];
  if (repeat != 0) {
    runs[0] = open + 1;
    return;
  }
  // The root's open length of 0 is not a run and is not filed. From {0}, the terms a a b c give
  // {1}, {2}, {1, 2}, {1, 1, 2}. Keeping the finished runs sorted lets sequences that differ only
  // in their order share a state.
  if (open > 0) runs.insert(std::upper_bound(runs.begin() + 1, runs.end(), open), open);
  runs[0] = 1;
}

// The step for a kind that is switched off: the content stays the root's, so every move from the
// root leads back to it and the machine does not grow.
void keep(std::vector<std::int32_t>&, std::int32_t) {}

}  // namespace

ClassMoves::ClassMoves(const std::vector<std::int32_t>& divisors,
                       const std::vector<std::int32_t>& orderInput, bool orders,
                       bool multiplicities, std::size_t stateLimit)
    : divisors_(divisors),
      orders_(orders),
      multiplicities_(multiplicities),
      orderInput_(orderInput),
      width_(orders ? divisors.size() : 1),
      orderMachine_(std::vector<std::int32_t>(orders ? divisors.size() : 0, 0),
                    orders ? divisors.size() : 1,
                    orders ? ClassMachine::Step(addOrder) : ClassMachine::Step(keep),
                    std::min(stateLimit, ClassStates::mostStates)),
      runMachine_(multiplicities ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>{}, 2,
                  multiplicities ? ClassMachine::Step(addRun) : ClassMachine::Step(keep),
                  std::min(stateLimit, ClassStates::mostStates), runSide) {
  // The states are charged as they come, beside the counts they are keys
  // of: a state saves a key of every atom below it on every thread that
  // meets one, so they take the room first.
  orderMachine_.chargeTo(&counts_);
  runMachine_.chargeTo(&counts_);
}

std::size_t ClassMoves::reservedBytes(std::size_t stateLimit, std::size_t orderInputs) {
  const std::size_t limit = std::min(stateLimit, ClassStates::mostStates);
  return ClassMachine::reservedBytes(limit, orderInputs) +
         ClassMachine::reservedBytes(limit, 2, runSide);
}

std::uint32_t ClassMoves::findRunClass(std::int32_t runs) {
  std::int32_t* own = runSideOf(runs) + ownRunClass;
  std::lock_guard<MoveLock> hold(runLock_);
  const std::int32_t known = __atomic_load_n(own, __ATOMIC_RELAXED);
  if (known >= 0) return static_cast<std::uint32_t>(known);
  // The finished runs are ascending already; the open one goes in among them.
  // With multiplicity classes off, every state is the one empty class.
  scratchRunClass_.clear();
  if (multiplicities_) {
    runMachine_.contentInto(runs, scratchRunClass_);
    const std::int32_t open = scratchRunClass_[0];
    scratchRunClass_.erase(scratchRunClass_.begin());
    if (open > 0)
      scratchRunClass_.insert(
          std::upper_bound(scratchRunClass_.begin(), scratchRunClass_.end(), open), open);
  }
  const std::uint32_t c = runClasses_.insert(scratchRunClass_).first;
  __atomic_store_n(own, static_cast<std::int32_t>(c), __ATOMIC_RELEASE);
  return c;
}

void SharedClassCounts::add(PairCounter<>& from, std::vector<Slot>& scratch,
                            std::size_t firstShard) {
  // The counts by shard, then each shard's added under its lock, starting
  // from a shard of the caller's so that threads adding at once start apart.
  std::array<std::size_t, shards + 1> start{};
  from.forEach([&](std::uint64_t key, std::int64_t) { ++start[shardOf(key) + 1]; });
  for (std::size_t s = 0; s < shards; ++s) start[s + 1] += start[s];
  scratch.resize(from.size());
  std::array<std::size_t, shards + 1> at = start;
  from.forEach([&](std::uint64_t key, std::int64_t count) {
    scratch[at[shardOf(key)]++] = Slot{key, count};
  });
  from.clear();
  for (std::size_t i = 0; i < shards; ++i) {
    const std::size_t s = (firstShard + i) % shards;
    if (start[s] == start[s + 1]) continue;
    Shard& shard = shards_[s];
    std::size_t grown = 0;
    {
      std::lock_guard<std::mutex> hold(shard.lock);
      const std::size_t before = shard.counts.bytes();
      for (std::size_t k = start[s]; k < start[s + 1]; ++k)
        shard.counts.add(scratch[k].key, scratch[k].count);
      grown = shard.counts.bytes() - before;
    }
    if (grown != 0) charge(grown);
  }
}

void SharedClassCounts::charge(std::size_t bytes) {
  if (charged_.fetch_add(bytes, std::memory_order_relaxed) + bytes > room_) throw std::bad_alloc();
}

bool SharedClassCounts::tryCharge(std::size_t bytes) {
  if (charged_.fetch_add(bytes, std::memory_order_relaxed) + bytes <= room_) return true;
  discharge(bytes);
  return false;
}

void SharedClassCounts::require(std::size_t bytes) const {
  if (charged() + bytes > room_) throw std::bad_alloc();
}

void SharedClassCounts::moveInto(PairCounter<>& into, std::size_t part, std::size_t parts) {
  for (std::size_t s = part; s < shards; s += std::max<std::size_t>(parts, 1)) {
    Shard& shard = shards_[s];
    std::lock_guard<std::mutex> hold(shard.lock);
    shard.counts.forEach([&](std::uint64_t key, std::int64_t count) { into.add(key, count); });
    // What it grew by was charged; a shard starts again at its first room.
    discharge(shard.counts.bytes() - PairCounter<>().bytes());
    shard.counts.release();
  }
}

std::size_t SharedClassCounts::size() {
  std::size_t n = 0;
  for (Shard& shard : shards_) {
    std::lock_guard<std::mutex> hold(shard.lock);
    n += shard.counts.size();
  }
  return n;
}

void ClassStates::share() {
  countNotedOnly();
  shared_->counts().add(pairs_, shareScratch_, reinterpret_cast<std::uintptr_t>(this) / 64);
}

void ClassStates::takeShared(std::size_t part, std::size_t parts) {
  countNotedOnly();
  const std::size_t before = pairs_.bytes();
  shared_->counts().moveInto(pairs_, part, parts);
  // The table keeps the room it grew to until it is given back.
  const std::size_t grown = pairs_.bytes() - before;
  readOutCharge_ += grown;
  if (grown != 0) shared_->counts().charge(grown);
}

ClassStates::ClassStates(std::shared_ptr<ClassMoves> moves)
    : shared_(std::move(moves)),
      divisors_(shared_->divisors()),
      orders_(shared_->orders()),
      multiplicities_(shared_->multiplicities()),
      orderInput_(shared_->orderInput()),
      orderMachine_(shared_->orderMachine()),
      runMachine_(shared_->runMachine()) {}

ClassStates::ClassStates(const std::vector<std::int32_t>& divisors,
                         const std::vector<std::int32_t>& orderInput, bool orders,
                         bool multiplicities, std::size_t stateLimit)
    : ClassStates(
          std::make_shared<ClassMoves>(divisors, orderInput, orders, multiplicities, stateLimit)) {}

// Order counts {1, 0, 2} with run content {1, 2} give the key 1 0 2 1 2. The order part has a
// fixed length and comes first, which is how split() finds the border.
void ClassStates::keyOf(const std::vector<std::int32_t>& orderContent,
                        const std::vector<std::int32_t>& runContent, ClassKey& key) const {
  key.clear();
  if (orders_) key.assign(orderContent.begin(), orderContent.end());
  if (multiplicities_) {
    // The finished runs, ascending, with the open one in its place.
    const auto from = static_cast<std::ptrdiff_t>(key.size());
    // The start of the run part is held as an offset because this insert may move the key's
    // storage. The open run is searched for from there, so it cannot land among the order counts.
    key.insert(key.end(), runContent.begin() + 1, runContent.end());
    if (runContent[0] > 0)
      key.insert(std::upper_bound(key.begin() + from, key.end(), runContent[0]), runContent[0]);
  }
}

// Replays the whole atom on plain contents without interning, so the cap plays no part and the
// machines do not grow. The result is termKey_ itself, which the next key built overwrites.
const ClassStates::ClassKey& ClassStates::keyOfTerms(const std::int32_t* terms, std::size_t n,
                                                     std::int32_t x, std::int32_t z,
                                                     const std::int32_t* orderIndex) {
  termOrder_ = orderMachine_.rootContent();
  termRuns_ = runMachine_.rootContent();
  // Terms are used as indexes, so none is -1 and the first one always opens a run.
  std::int32_t last = -1;
  auto add = [&](std::int32_t term) {
    orderMachine_.step(termOrder_, orderIndex[term]);
    runMachine_.step(termRuns_, term == last ? 1 : 0);
    last = term;
  };
  for (std::size_t i = 0; i < n; ++i) add(terms[i]);
  add(x);
  add(z);
  keyOf(termOrder_, termRuns_, termKey_);
  return termKey_;
}

// The run machine sees only the repeat flag, so the flag must compare x with the term appended
// just before it.
ClassState ClassStates::workOut(ClassState state, std::int32_t x, bool repeat) {
  return {orderMachine_.next(state.order, orderInput_[static_cast<std::size_t>(x)]),
          runMachine_.next(state.runs, repeat ? 1 : 0)};
}

void ClassStates::noteSlowly(ClassState state, std::int32_t x, bool xRepeat, std::int32_t z,
                             bool zRepeat) {
  const ClassState child = workOut(state, x, xRepeat);
  const ClassState atom = workOut(child, z, zRepeat);
  const bool orderWithin = atom.order != orderMachine_.overflow();
  const bool runsWithin = atom.runs != runMachine_.overflow();
  const std::int32_t runs = runsWithin ? static_cast<std::int32_t>(runClass(atom.runs)) : -2;
  // Every thread that works it out writes the same.
  __atomic_store_n(shared_->runSideOf(state.runs) + (xRepeat ? 2 : 0) + (zRepeat ? 1 : 0), runs,
                   __ATOMIC_RELEASE);
  if (orderWithin && runsWithin)
    noteFinal(atom.order, runs);
  else
    countBeyond(state, child, x, xRepeat, z, zRepeat);
}

// The atom's class from the last state within the cap on its way: the
// child's, or the node's with x appended.
void ClassStates::countBeyond(ClassState state, ClassState child, std::int32_t x, bool xRepeat,
                              std::int32_t z, bool zRepeat) {
  const bool fromChild = tracked(child);
  const ClassState from = fromChild ? child : state;
  orderMachine_.contentInto(from.order, termOrder_);
  runMachine_.contentInto(from.runs, termRuns_);
  if (!fromChild) {
    orderMachine_.step(termOrder_, orderInput_[static_cast<std::size_t>(x)]);
    runMachine_.step(termRuns_, xRepeat ? 1 : 0);
  }
  orderMachine_.step(termOrder_, orderInput_[static_cast<std::size_t>(z)]);
  runMachine_.step(termRuns_, zRepeat ? 1 : 0);
  keyOf(termOrder_, termRuns_, termKey_);
  countOverflow();
}

void ClassStates::countTerms(const std::int32_t* terms, std::size_t n, std::int32_t x,
                             std::int32_t z, const std::int32_t* orderIndex) {
  keyOfTerms(terms, n, x, z, orderIndex);
  countOverflow();
}

void ClassStates::countOverflow() {
  if (layers_ > 1) termKey_.push_back(static_cast<std::int32_t>(layer_));
  const auto [id, fresh] = overflowKeys_.insert(termKey_);
  if (fresh) {
    overflowCounts_.push_back(0);
    // Its values, start, hash and count, and its slot at half load.
    uncharged_ += termKey_.size() * sizeof(std::int32_t) + 32;
    if (uncharged_ >= chargeStep) {
      shared_->counts().charge(uncharged_);
      uncharged_ = 0;
    }
  }
  overflowCounts_[id] += weight_;
  ++overflowAtoms_;
}

// Parts are ranges of key numbers: 10 keys in 3 parts give 0 to 2, 3 to 5 and 6 to 9. Each range
// ends where the next begins, so no key is lost or taken twice. Numbers follow arrival, not key
// order, so the sorted parts must be merged rather than joined end to end. parts must not be 0.
ClassTally ClassStates::overflowTally(std::size_t part, std::size_t parts) const {
  const std::size_t n = overflowKeys_.size();
  std::vector<std::uint32_t> order(n * (part + 1) / parts - n * part / parts);
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<std::uint32_t>(n * part / parts + i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return compareClassKeys(overflowKeys_[a], overflowKeys_[b]) < 0;
  });
  ClassTally tally;
  for (std::uint32_t id : order) tally.append(overflowKeys_[id], overflowCounts_[id]);
  return tally;
}

// Undoes keyOf(). The key must not carry a layer, which would be taken for a multiplicity.
void ClassStates::split(const ClassKey& key, std::vector<std::int32_t>& orderCounts,
                        std::vector<std::int32_t>& multiplicities) const {
  const std::size_t orderPart = orders_ ? divisors_.size() : 0;
  orderCounts.assign(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(orderPart));
  multiplicities.assign(key.begin() + static_cast<std::ptrdiff_t>(orderPart), key.end());
}

std::string ClassStates::orderText(const std::vector<std::int32_t>& orderContent) const {
  OrderClass order;
  for (std::size_t i = 0; i < divisors_.size(); ++i)
    order.entries.emplace_back(divisors_[i], orderContent[i]);
  std::ostringstream out;
  writeOrderClass(out, order);
  return out.str();
}

// With the open run merged in, every state of a run class gives the same text, which lets texts()
// keep one per class.
std::string ClassStates::runText(const std::vector<std::int32_t>& runContent) const {
  MultiplicityClass multiplicity;
  multiplicity.multiplicities.assign(runContent.begin() + 1, runContent.end());
  auto& m = multiplicity.multiplicities;
  if (runContent[0] > 0)
    m.insert(std::upper_bound(m.begin(), m.end(), runContent[0]), runContent[0]);
  std::ostringstream out;
  writeMultiplicityClass(out, multiplicity);
  return out.str();
}

ClassStates::Texts ClassStates::texts(ClassState state) {
  Texts texts{nullptr, nullptr, nullptr};
  if (orders_) {
    const auto s = static_cast<std::size_t>(state.order);
    if (orderTextOf_.size() <= s) orderTextOf_.resize(orderMachine_.rows(), -1);
    if (orderTextOf_[s] < 0) {
      orderTextOf_[s] = static_cast<std::int32_t>(orderTexts_.size());
      const std::vector<std::int32_t> content = orderMachine_.content(state.order);
      orderTexts_.push_back(orderText(content));
      crossTexts_.push_back(fractionText(crossNumberOf(content, divisors_)));
    }
    texts.order = &orderTexts_[static_cast<std::size_t>(orderTextOf_[s])];
    texts.cross = &crossTexts_[static_cast<std::size_t>(orderTextOf_[s])];
  }
  if (multiplicities_) {
    const std::uint32_t c = runClass(state.runs);
    if (runClassTexts_.size() <= c) runClassTexts_.resize(c + 1);
    if (runClassTexts_[c].empty()) runClassTexts_[c] = runText(runMachine_.content(state.runs));
    texts.multiplicity = &runClassTexts_[c];
  }
  return texts;
}

// Works from the terms alone, so it also serves atoms past the cap. The pointers lead to scratch
// strings that the next call overwrites.
ClassStates::Texts ClassStates::textsOfTerms(const std::int32_t* terms, std::size_t n,
                                             std::int32_t x, std::int32_t z,
                                             const std::int32_t* orderIndex) {
  std::vector<std::int32_t> orderCounts;
  MultiplicityClass multiplicity;
  split(keyOfTerms(terms, n, x, z, orderIndex), orderCounts, multiplicity.multiplicities);
  Texts texts{nullptr, nullptr, nullptr};
  if (orders_) {
    scratchOrder_ = orderText(orderCounts);
    texts.order = &scratchOrder_;
    scratchCross_ = fractionText(crossNumberOf(orderCounts, divisors_));
    texts.cross = &scratchCross_;
  }
  if (multiplicities_) {
    std::ostringstream out;
    writeMultiplicityClass(out, multiplicity);
    scratchRuns_ = out.str();
    texts.multiplicity = &scratchRuns_;
  }
  return texts;
}

}  // namespace vandric
