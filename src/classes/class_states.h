#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classes/class_tally.h"

namespace vandric {

// A move read by the search threads while another may be adding states: the
// entry is written once, after the row it names is made, and read with
// acquire, so a thread that sees a row sees its entries made too (on x86 a
// plain load).
[[gnu::always_inline]] inline std::int32_t loadMove(const std::int32_t* at) {
  return __atomic_load_n(at, __ATOMIC_ACQUIRE);
}

// A lock for the machines' short sections (a lookup, a step, an insert),
// which many threads want at once early in a run: a waiting thread spins a
// little, then yields, rather than sleep in the kernel. Over Z_72 with both
// kinds of class on 15 threads a mutex here cost a million context
// switches.
class MoveLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire)) {
      for (int spin = 0; held_.load(std::memory_order_relaxed); ++spin) {
        if (spin >= 64) {
          std::this_thread::yield();
        } else {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        }
      }
    }
  }
  void unlock() {
    held_.store(false, std::memory_order_release);
  }

 private:
  std::atomic<bool> held_{false};
};

class SharedClassCounts;

// One kind of class of a prefix (its order class or its multiplicity class),
// carried along the search path as the state of a small machine. Appending a
// term moves to another state, and the move depends only on a small input
// (the term's order place, or whether the term repeats the last one), so it
// is worked out once, the first time it is taken by any thread, and looked
// up in a dense table from then on.
//
// The machine is one for all the threads of a run: its moves are the same
// function on every thread, and over Z_80 with order classes each thread
// kept 0.5 M states of its own. The table never moves: room for every state
// up to the cap is reserved at the start, as address space only (the pages
// are touched as the states come), so the threads read it without a lock
// while others add states. Neither do the states' contents move, once made.
//
// A new state is added under one of `stripes` locks, the one its content's
// hash names, so that threads that meet different new states add them at
// once: with one lock, the 16 M moves that Z_72 with both kinds of class
// works out took about as long as the run, one at a time, and 15 threads
// searched barely twice as fast as one. One content always takes the same
// lock, so it is added once. The lookup of contents is one table of slots
// for all locks: a slot is claimed by a compare-and-swap, so that adders
// under two locks never take the same one, and the table grows only while
// every lock is held.
//
// The states are capped, so that a run whose prefixes have very many classes
// does not fill the memory with tables; past the cap a path is in the state
// `overflow` and stays there. `overflow` is a state of the table like any
// other, whose moves all lead back to it, so a move never needs a test.
//
// A state is named by its row in the table (its number times the number of
// inputs), so that a move is one read at the row plus the input. Each state
// may carry `sideWidth` more entries of its own (its side), unknown (-1)
// until a thread sets them, for what its users work out once per state.
//
// Where the machine is given the run's class counts to charge (chargeTo),
// each state is charged there as it is added, at what it takes (its row,
// its side and its content, with room for the content's arrays to double);
// a state that does not fit there is past the cap, as if the cap were
// reached: the run goes on, its atoms classed from their terms, rather
// than fail at the first state that does not fit.
class ClassMachine {
 public:
  static constexpr std::int32_t root = 0;
  static constexpr std::int32_t unknown = -1;

  // How a state's content changes when a term comes in: `input` is below
  // `inputs`.
  using Step = std::function<void(std::vector<std::int32_t>& content, std::int32_t input)>;

  ClassMachine(std::vector<std::int32_t> rootContent, std::size_t inputs, Step step,
               std::size_t stateLimit, std::size_t sideWidth = 0);
  ClassMachine(const ClassMachine&) = delete;
  ClassMachine& operator=(const ClassMachine&) = delete;

  std::int32_t overflow() const { return static_cast<std::int32_t>(inputs_); }

  [[gnu::always_inline]] std::int32_t next(std::int32_t row, std::int32_t input) {
    const std::int32_t known = loadMove(&next_[static_cast<std::size_t>(row + input)]);
    return __builtin_expect(known >= 0, 1) ? known : advance(row, input);
  }
  // The table, for a search loop that keeps it in a register; it never
  // moves, and its entries are read with loadMove.
  const std::int32_t* table() const { return next_.get(); }
  [[gnu::noinline]] std::int32_t advance(std::int32_t row, std::int32_t input);

  // The sides by state: state s's at s * sideWidth.
  std::int32_t* side() const { return side_.get(); }
  std::size_t sideWidth() const { return sideWidth_; }

  // A state's content, by row or by state, for a row that a move gave or
  // a state below size() while no thread adds states: it never moves.
  std::vector<std::int32_t> content(std::int32_t row) const;
  void contentInto(std::int32_t row, std::vector<std::int32_t>& content) const;
  ClassKeyView contentView(std::int32_t row) const {
    return stateContent(static_cast<std::size_t>(row) / inputs_);
  }
  ClassKeyView stateContent(std::size_t state) const {
    const Entry& e = entries_[state];
    return {e.values, e.size};
  }
  std::size_t rows() const { return size() * inputs_; }
  std::size_t inputs() const { return inputs_; }
  const std::vector<std::int32_t>& rootContent() const { return root_; }
  void step(std::vector<std::int32_t>& content, std::int32_t input) const { step_(content, input); }
  // The states made; while threads add states, some of the last may be
  // in the making.
  std::size_t size() const { return states_.load(std::memory_order_acquire); }
  // The states the machine has room for, the overflow state included.
  std::size_t capacity() const { return limit_; }
  // The address space the machine reserves for a cap on its states, for
  // working out a run's memory.
  static std::size_t reservedBytes(std::size_t stateLimit, std::size_t inputs,
                                   std::size_t sideWidth = 0);
  // The bytes a state of `contentSize` values is charged.
  static std::size_t stateBytes(std::size_t contentSize, std::size_t inputs,
                                std::size_t sideWidth = 0);
  // Each state added from now on charged to `charges`, which must outlive
  // the machine; null: none.
  void chargeTo(SharedClassCounts* charges) { charges_ = charges; }
  // Whether a state was refused for want of room (see chargeTo).
  bool refusedStates() const { return refused_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::size_t stripes = 64;
  // A state's content, where it stays, and its hash.
  struct Entry {
    const std::int32_t* values;
    std::uint32_t size;
    std::uint32_t hash;
  };
  // A lock, and the blocks where the contents of the states added under it
  // are kept, back to back, so that meeting many states allocates no
  // memory per state.
  struct alignas(64) Stripe {
    MoveLock lock;
    std::vector<std::unique_ptr<std::int32_t[]>> blocks;
    std::int32_t* free = nullptr;
    std::size_t left = 0;
  };
  static std::size_t stripeOf(std::uint32_t hash) { return (hash >> 26) & (stripes - 1); }
  // Under the stripe's lock: the content's state, made where it is new (1,
  // the state past the cap, where it does not fit).
  std::int32_t intern(Stripe& stripe, ClassKeyView content, std::uint32_t hash);
  std::int64_t find(ClassKeyView content, std::uint32_t hash) const;
  // A state made and not yet found by its content (the state past the cap
  // is never found).
  std::int32_t make(Stripe& stripe, ClassKeyView content, std::uint32_t hash);
  void index(std::uint32_t state);
  // A lookup of `slots` free slots (a power of 2), in place of the one
  // there was, alone: none of its states is in it yet.
  void freshSlots(std::size_t slots);
  // Twice the slots, under every lock, taken here: the caller holds none.
  void grow();
  // Whether a state of `contentSize` values fits in the room charged.
  bool affords(std::size_t contentSize);

  std::vector<std::int32_t> root_;
  std::size_t inputs_;
  Step step_;
  std::size_t limit_;
  std::size_t sideWidth_;
  std::unique_ptr<std::int32_t[]> next_;  // room for limit_ rows
  std::unique_ptr<std::int32_t[]> side_;  // room for limit_ sides
  std::unique_ptr<Entry[]> entries_;      // room for limit_ states
  std::atomic<std::size_t> states_{0};
  std::array<Stripe, stripes> stripes_;
  // The lookup: a state's number plus 1 in the slot its hash names, or the
  // next free one; 0 is free. Read and written under some stripe's lock,
  // replaced under all of them.
  std::unique_ptr<std::atomic<std::uint32_t>[]> slots_;
  std::size_t mask_ = 0;
  std::atomic<std::size_t> indexed_{0};
  std::size_t growAt_ = 0;
  MoveLock chargeLock_;  // over prepaid_
  SharedClassCounts* charges_ = nullptr;
  // Charged ahead and not yet taken by states: the charges go a mebibyte at
  // a time, not a state at a time.
  std::size_t prepaid_ = 0;
  std::atomic<bool> refused_{false};
};

// Counts per class of atom, a pair of state ids and a layer: open
// addressing on the exact key, so a probe confirms a hit by comparing one
// word. The hash is a parameter so that tests can make every key
// collide.
// The keys are two small ids side by side, the order row a multiple of the
// number of order places. The table takes a hash's high bits, which a
// multiplication by the golden ratio fills from every bit of the key.
struct PairMix {
  std::size_t operator()(std::uint64_t key) const {
    return static_cast<std::size_t>(key * 0x9e3779b97f4a7c15ULL);
  }
};

template <typename Hash = PairMix>
class PairCounter {
 public:
  [[gnu::always_inline]] void add(std::uint64_t key, std::int64_t n = 1) {
    addHashed(key, Hash()(key), n);
  }
  // The same with the key's hash worked out already.
  [[gnu::always_inline]] void addHashed(std::uint64_t key, std::size_t hash, std::int64_t n = 1) {
    std::size_t slot = hash >> shift_;
    while (true) {
      Slot& s = slots_[slot];
      if (s.key == key) {
        s.count += n;
        return;
      }
      if (s.key == empty) break;
      slot = (slot + 1) & mask_;
    }
    insert(slot, key, n);
  }
  // Brings the slot where a probe for the hash starts into the cache.
  void prefetch(std::size_t hash) const { __builtin_prefetch(&slots_[hash >> shift_], 1); }
  static std::size_t hash(std::uint64_t key) { return Hash()(key); }
  template <typename F>
  void forEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.key != empty) f(s.key, s.count);
  }
  std::size_t size() const { return used_; }
  // Every count taken out, the room kept.
  void clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{empty, 0});
    used_ = 0;
  }
  // Every count taken out, the room given back.
  void release() { *this = PairCounter(); }
  // The room its slots take.
  std::size_t bytes() const { return slots_.capacity() * sizeof(Slot); }

  static constexpr std::uint64_t empty = ~std::uint64_t{0};
  struct Slot {
    std::uint64_t key;
    std::int64_t count;
  };

 private:
  [[gnu::noinline]] void insert(std::size_t slot, std::uint64_t key, std::int64_t n) {
    slots_[slot] = Slot{key, n};
    if (++used_ * 4 > slots_.size() * 3) grow();
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{empty, 0});
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    --shift_;
    used_ = 0;
    for (const Slot& s : old)
      if (s.key != empty) add(s.key, s.count);
  }

  std::vector<Slot> slots_ = std::vector<Slot>(1024, Slot{empty, 0});
  std::size_t mask_ = 1023;
  int shift_ = 64 - 10;  // a hash's top bits index the slots
  std::size_t used_ = 0;
};

// The class state of a prefix: its rows in both machines; a kind that is off
// stays at its root.
struct ClassState {
  std::int32_t order = 0;
  std::int32_t runs = 0;
};

// The class counts of a run's threads, summed, by key (see
// ClassStates::noteFinal): the keys name states of the run's machines, so
// they mean the same on every thread. A thread whose own table has grown to
// its bound adds its counts here and starts its table again (over Z_100
// with both kinds of class the threads' own tables held 105 M entries, for
// 18.5 M distinct keys). In shards, each under a lock of its own, so that
// threads adding at once seldom wait for each other.
//
// The run's class counts grow as classes appear, so they are charged as they
// grow against a room of the run's budget (setRoom): this table's shards,
// the threads' tables that take its counts back to read them out, the keys
// counted past the cap on states, and, before it is made, each large block
// of the read-out (sumTallies). A charge past the room raises
// std::bad_alloc, which ends the run as memory that ran out does: at once,
// with whole lines, rather than hours later or by the kernel's hand.
class SharedClassCounts {
 public:
  using Slot = PairCounter<>::Slot;
  // Takes every count out of `from` into these; `scratch` is the caller's.
  void add(PairCounter<>& from, std::vector<Slot>& scratch, std::size_t firstShard);
  // Moves the counts of every shard s with s % parts == part into `into`,
  // giving back each shard's room as it goes: parts that read out the
  // counts on threads of their own, with keys of their own.
  void moveInto(PairCounter<>& into, std::size_t part, std::size_t parts);
  std::size_t size();

  // The bytes the run's class counts may take; by default no bound.
  void setRoom(std::size_t bytes) { room_ = bytes; }
  std::size_t room() const { return room_; }
  // Bytes held, or given back.
  void charge(std::size_t bytes);
  // The same where they fit beside what is held; false (nothing charged)
  // where they do not.
  bool tryCharge(std::size_t bytes);
  void discharge(std::size_t bytes) { charged_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::size_t charged() const { return charged_.load(std::memory_order_relaxed); }
  // Raises std::bad_alloc unless `bytes` more fit beside what is held.
  void require(std::size_t bytes) const;

 private:
  static constexpr std::size_t shards = 64;
  // Bits of the key's hash that the counter's slots do not take (those are
  // the top ones).
  static std::size_t shardOf(std::uint64_t key) {
    return (PairCounter<>::hash(key) >> 32) & (shards - 1);
  }
  struct alignas(64) Shard {
    std::mutex lock;
    PairCounter<> counts;
  };
  std::array<Shard, shards> shards_;
  std::atomic<std::size_t> charged_{0};
  std::size_t room_ = ~std::size_t{0};
};

// The class machines of one run, shared by its search threads (see
// ClassMachine), and what is worked out once per run state: the
// multiplicity class of each, and per state and pair of repeat flags the
// class of the atom that appends two more terms.
class ClassMoves {
 public:
  // `divisors` are the ascending divisors of the exponent, which the order
  // places index. `orderInput` gives each element's order place with order
  // classes on and 0 for every element with them off; it is the caller's,
  // and must outlive the machines. The cap is on each machine's states.
  ClassMoves(const std::vector<std::int32_t>& divisors, const std::vector<std::int32_t>& orderInput,
             bool orders, bool multiplicities, std::size_t stateLimit);

  // A run state's side: the atom's run class by the two repeat flags
  // (-1 unknown, -2 past the cap), then the state's own run class (-1
  // unknown).
  static constexpr std::size_t runSide = 5;
  static constexpr std::size_t ownRunClass = 4;
  // The address space that machines of this many states per kind reserve.
  static std::size_t reservedBytes(std::size_t stateLimit, std::size_t orderInputs);

  bool orders() const { return orders_; }
  bool multiplicities() const { return multiplicities_; }
  const std::vector<std::int32_t>& divisors() const { return divisors_; }
  const std::vector<std::int32_t>& orderInput() const { return orderInput_; }
  std::size_t width() const { return width_; }
  SharedClassCounts& counts() const { return counts_; }
  ClassMachine& orderMachine() { return orderMachine_; }
  ClassMachine& runMachine() { return runMachine_; }
  const ClassMachine& orderMachine() const { return orderMachine_; }
  const ClassMachine& runMachine() const { return runMachine_; }

  // The side entry of run row `runs`.
  std::int32_t* runSideOf(std::int32_t runs) const {
    return runMachine_.side() + static_cast<std::size_t>(runs >> 1) * runSide;
  }
  std::uint32_t runClass(std::int32_t runs) {
    const std::int32_t known = loadMove(runSideOf(runs) + ownRunClass);
    return __builtin_expect(known >= 0, 1) ? static_cast<std::uint32_t>(known) : findRunClass(runs);
  }
  // Only while no thread adds states.
  std::size_t runClassCount() const { return runClasses_.size(); }
  ClassKeyView runClassKey(std::uint32_t runClass) const { return runClasses_[runClass]; }

 private:
  [[gnu::noinline]] std::uint32_t findRunClass(std::int32_t runs);

  std::vector<std::int32_t> divisors_;
  bool orders_;
  bool multiplicities_;
  const std::vector<std::int32_t>& orderInput_;
  std::size_t width_;  // order inputs: the order places, or 1 with order classes off
  ClassMachine orderMachine_;
  ClassMachine runMachine_;
  MoveLock runLock_;          // over runClasses_ and scratchRunClass_
  ClassKeySet<> runClasses_;  // ascending multiplicities, by run class
  std::vector<std::int32_t> scratchRunClass_;
  mutable SharedClassCounts counts_;  // its own locks
};

// The order classes, multiplicity classes and their combinations of the
// atoms one search thread finds. Counting an atom costs its state's moves
// and one probe of the thread's table of counts, with no hashing of the
// class itself; the classes are read out from the states when the counts are
// merged. The machines are the run's, shared (ClassMoves); the counts are
// the thread's own.
class ClassStates {
 public:
  explicit ClassStates(std::shared_ptr<ClassMoves> moves);
  // With machines of its own.
  ClassStates(const std::vector<std::int32_t>& divisors,
              const std::vector<std::int32_t>& orderInput, bool orders, bool multiplicities,
              std::size_t stateLimit);

  bool orders() const { return orders_; }
  bool multiplicities() const { return multiplicities_; }
  const ClassMoves& shared() const { return *shared_; }

  // Counting by orbits counts every atom in one of `layers` layers (at most
  // mostLayers), the number of distinct required elements it holds; the
  // layer of the atoms counted next is set before they are. With layers,
  // every class key of the tally ends in its layer.
  void setLayers(std::size_t layers) { layers_ = layers; }
  void setLayer(std::uint32_t layer) { layer_ = layer; }
  // What each atom counts for: 1, or counting by orbits the size of the
  // orbit being searched.
  void setWeight(std::int64_t weight) { weight_ = weight; }
  static constexpr std::size_t mostLayers = 256;

  // Both tables and the order input of every element, for the search loops.
  // A kind that is off has a machine of one state that every move keeps.
  // None of them moves while the run lasts.
  struct Moves {
    const std::int32_t* order;
    const std::int32_t* runs;
    const std::int32_t* orderInput;  // by element; all 0 with order classes off
    const std::int32_t* runSide;     // see ClassMoves::runSide
    std::int32_t orderOverflow;
  };
  Moves moves() const {
    return {orderMachine_.table(), runMachine_.table(), orderInput_.data(), runMachine_.side(),
            orderMachine_.overflow()};
  }

  // The state after appending the element x; `repeat` when x equals the
  // last term. A move not yet in the tables is worked out.
  [[gnu::always_inline]] ClassState next(Moves& moves, ClassState state, std::int32_t x,
                                         bool repeat) {
    const std::int32_t order = loadMove(moves.order + state.order + moves.orderInput[x]);
    const std::int32_t runs = loadMove(moves.runs + state.runs + (repeat ? 1 : 0));
    if (__builtin_expect((order | runs) < 0, 0)) return workOut(state, x, repeat);
    return {order, runs};
  }
  ClassState next(ClassState state, std::int32_t x, bool repeat) {
    Moves m = moves();
    return next(m, state, x, repeat);
  }

  // Whether the state is within the cap in both machines.
  bool tracked(ClassState state) const {
    return state.order != orderMachine_.overflow() && state.runs != runMachine_.overflow();
  }

  // Counts an atom in `state`; false (nothing counted) when the state is
  // past the cap, and the atom must be counted from its terms.
  [[gnu::always_inline]] bool count(ClassState state) {
    if (!tracked(state)) return false;
    noteFinal(state.order, multiplicities_ ? static_cast<std::int32_t>(runClass(state.runs)) : 0);
    return true;
  }
  // Counts the atom that appends x and then z to a prefix in `state`
  // (tracked); `xRepeat` and `zRepeat` tell whether each repeats the term
  // before it.
  [[gnu::always_inline]] void countAtom(Moves& moves, ClassState state, std::int32_t x,
                                        bool xRepeat, std::int32_t z, bool zRepeat) {
    const ClassState child = next(moves, state, x, xRepeat);
    if (!count(next(moves, child, z, zRepeat))) countBeyond(state, child, x, xRepeat, z, zRepeat);
  }
  // The same for the count loop: the final order row in two reads of the
  // order table (a table of the final row by node row and both inputs took
  // inputs times the memory: 0.2 GB per thread over Z_80), and the final
  // run class in one read of the node's run side, each worked out the first
  // time. The atom's key is only noted and its slot fetched; `countNoted`
  // adds the noted keys, by then mostly in the cache.
  [[gnu::always_inline]] void noteAtom(Moves& moves, ClassState state, std::int32_t x, bool xRepeat,
                                       std::int32_t z, bool zRepeat) {
    const std::int32_t child = loadMove(moves.order + state.order + moves.orderInput[x]);
    // An unknown child reads the root's row, which is there, and is taken
    // the slow way below.
    const std::int32_t order =
        loadMove(moves.order + (child & ~(child >> 31)) + moves.orderInput[z]);
    const std::int32_t runs =
        loadMove(moves.runSide + static_cast<std::size_t>(state.runs >> 1) * ClassMoves::runSide +
                 (xRepeat ? 2 : 0) + (zRepeat ? 1 : 0));
    if (__builtin_expect((child | order | runs) < 0 || order == moves.orderOverflow, 0)) {
      noteSlowly(state, x, xRepeat, z, zRepeat);
      return;
    }
    noteFinal(order, runs);
  }
  // A class's key: the layer in its top 8 bits, the order row (below 2^34,
  // the cap times the order places) in the 34 below, the run class (below
  // the cap) in the low 22.
  static constexpr int pairOrderShift = 22;
  static constexpr int pairLayerShift = 56;
  static constexpr std::uint64_t pairRunMask = (std::uint64_t{1} << pairOrderShift) - 1;
  static constexpr std::uint64_t pairOrderMask =
      (std::uint64_t{1} << (pairLayerShift - pairOrderShift)) - 1;
  // The most states a kind may have, so that the keys fit.
  static constexpr std::size_t mostStates = std::size_t{1} << 21;
  [[gnu::always_inline]] void noteFinal(std::int32_t order, std::int32_t runClass) {
    notePair(static_cast<std::uint64_t>(layer_) << pairLayerShift |
             static_cast<std::uint64_t>(order) << pairOrderShift |
             static_cast<std::uint32_t>(runClass));
  }
  // A key's slot is fetched when the atom is met and counted a little
  // later, so that the probe rarely waits for memory.
  [[gnu::always_inline]] void notePair(std::uint64_t key) {
    const std::size_t hash = PairCounter<>::hash(key);
    pairs_.prefetch(hash);
    noted_[notedCount_] = Noted{key, hash};
    if (__builtin_expect(++notedCount_ == notedCap, 0)) countNoted();
  }
  void countNoted() {
    countNotedOnly();
    if (__builtin_expect(pairs_.size() >= ownBound_, 0)) {
      ++shares_;
      share();
    }
  }
  void countNotedOnly() {
    for (std::size_t i = 0; i < notedCount_; ++i)
      pairs_.addHashed(noted_[i].key, noted_[i].hash, weight_);
    notedCount_ = 0;
  }
  // The most keys the thread's own table holds before its counts go to the
  // run's (SharedClassCounts); by default no bound.
  void setOwnBound(std::size_t keys) { ownBound_ = std::max<std::size_t>(keys, 1); }
  // The thread's counts added to the run's, and its table started again.
  [[gnu::noinline]] void share();
  // Part `part` of `parts` of the run's counts moved into this thread's
  // table, for reading out: once every thread has shared its own, and none
  // is counting.
  void takeShared(std::size_t part, std::size_t parts);
  // How many keys the run's table holds.
  std::size_t sharedKeys() const { return shared_->counts().size(); }
  // Counts an atom from its terms: the prefix `terms[0..n)` and `x`, `z`.
  void countTerms(const std::int32_t* terms, std::size_t n, std::int32_t x, std::int32_t z,
                  const std::int32_t* orderIndex);

  // The texts of an atom's classes, as the sequence lines show them (empty
  // for a kind that is off).
  struct Texts {
    const std::string* order;
    const std::string* multiplicity;
    const std::string* cross;  // the cross number, with orders on
  };
  Texts texts(ClassState state);
  Texts textsOfTerms(const std::int32_t* terms, std::size_t n, std::int32_t x, std::int32_t z,
                     const std::int32_t* orderIndex);

  // A class as counts: the terms per order place (orders on) and the
  // ascending multiplicities (multiplicities on), in one list.
  using ClassKey = std::vector<std::int32_t>;
  // What the table counts, for reading out (sumTallies): f(order state, run
  // class, layer, count) for each class counted, each once; a kind that is
  // off gives 0. The key of a class is the content of its order state, the
  // run class's multiplicities and, with more than one layer, the layer.
  template <typename F>
  void forEachCounted(F&& f) const {
    const std::size_t inputs = orderMachine_.inputs();
    pairs_.forEach([&](std::uint64_t key, std::int64_t count) {
      f(static_cast<std::uint32_t>(((key >> pairOrderShift) & pairOrderMask) / inputs),
        static_cast<std::uint32_t>(key & pairRunMask),
        static_cast<std::uint32_t>(key >> pairLayerShift), count);
    });
  }
  // The counted classes given up, their table's room given back: once they
  // are read out for the last time.
  void releaseCounted() {
    pairs_.release();
    shared_->counts().discharge(readOutCharge_);
    readOutCharge_ = 0;
  }
  // At most how many classes forEachCounted gives: the size of its table.
  std::size_t countedAtMost() const { return pairs_.size(); }
  // The machines' states, contents and run classes: read only while no
  // thread adds states.
  std::size_t orderStates() const { return orderMachine_.size(); }
  ClassKeyView orderContent(std::uint32_t state) const { return orderMachine_.stateContent(state); }
  std::size_t runClassCount() const { return shared_->runClassCount(); }
  ClassKeyView runClassKey(std::uint32_t runClass) const { return shared_->runClassKey(runClass); }
  std::size_t layers() const { return layers_; }
  // The atoms past the cap, counted by their whole keys: how many keys, and
  // the keys written out as a tally in key order, each once: all of them,
  // or slice `part` of `parts` (the keys numbered from part * n / parts on).
  std::size_t overflowKeyCount() const { return overflowKeys_.size(); }
  ClassTally overflowTally(std::size_t part = 0, std::size_t parts = 1) const;
  // Splits a class key into its two parts; either may be empty.
  void split(const ClassKey& key, std::vector<std::int32_t>& orderCounts,
             std::vector<std::int32_t>& multiplicities) const;

  // The entries this thread holds of its own: classes counted and keys past
  // the cap.
  std::size_t ownEntries() const { return pairs_.size() + overflowKeys_.size(); }
  // The order input of element x (its order place, or 0 with orders off).
  std::int32_t orderInputOf(std::int32_t x) const {
    return orderInput_[static_cast<std::size_t>(x)];
  }
  std::uint64_t overflowAtoms() const { return overflowAtoms_; }
  // How many times the thread's counts went to the run's table while it
  // searched (reading out is not counted).
  std::uint64_t shares() const { return shares_; }

 private:
  [[gnu::noinline]] void noteSlowly(ClassState state, std::int32_t x, bool xRepeat, std::int32_t z,
                                    bool zRepeat);
  [[gnu::noinline]] void countBeyond(ClassState state, ClassState child, std::int32_t x,
                                     bool xRepeat, std::int32_t z, bool zRepeat);
  [[gnu::noinline]] ClassState workOut(ClassState state, std::int32_t x, bool repeat);
  // A class's key from the contents of its states, into `key`.
  void keyOf(const std::vector<std::int32_t>& orderContent,
             const std::vector<std::int32_t>& runContent, ClassKey& key) const;
  // The key of an atom from its terms, built in termKey_.
  const ClassKey& keyOfTerms(const std::int32_t* terms, std::size_t n, std::int32_t x,
                             std::int32_t z, const std::int32_t* orderIndex);
  std::string orderText(const std::vector<std::int32_t>& orderContent) const;
  std::string runText(const std::vector<std::int32_t>& runContent) const;
  // Run states that differ only in which run is open are one multiplicity
  // class; keys are kept per class, so that the table holds no more entries
  // than there are classes.
  std::uint32_t runClass(std::int32_t runs) { return shared_->runClass(runs); }

  std::shared_ptr<ClassMoves> shared_;
  const std::vector<std::int32_t>& divisors_;
  bool orders_;
  bool multiplicities_;
  const std::vector<std::int32_t>& orderInput_;
  ClassMachine& orderMachine_;
  ClassMachine& runMachine_;
  PairCounter<> pairs_;
  struct Noted {
    std::uint64_t key;
    std::size_t hash;
  };
  static constexpr std::size_t notedCap = 256;
  Noted noted_[notedCap];
  std::size_t notedCount_ = 0;
  std::size_t ownBound_ = ~std::size_t{0};
  std::uint64_t shares_ = 0;
  std::vector<PairCounter<>::Slot> shareScratch_;
  std::vector<std::int32_t> orderTextOf_;  // by order row: into orderTexts_, -1 until asked for
  std::vector<std::string> orderTexts_;
  std::vector<std::string> crossTexts_;  // by the same index as orderTexts_
  std::string scratchCross_;
  std::vector<std::string> runClassTexts_;  // by run class, empty until asked for
  std::string scratchOrder_;
  std::string scratchRuns_;
  // The atoms past the cap by key: the keys held once each, back to back,
  // and their counts by number. A run past the cap meets millions of keys,
  // which a tree of vectors would allocate one by one.
  ClassKeySet<> overflowKeys_;
  std::vector<std::int64_t> overflowCounts_;
  // Where the key of an atom past the cap is built, so that counting one
  // allocates nothing.
  std::vector<std::int32_t> termOrder_;
  std::vector<std::int32_t> termRuns_;
  std::vector<std::int32_t> scratchContent_;
  ClassKey termKey_;
  // Counts the atom whose key, but its layer, is in termKey_.
  void countOverflow();
  // The keys past the cap are charged to the run's counts (SharedClassCounts)
  // a mebibyte at a time, not one by one.
  static constexpr std::size_t chargeStep = std::size_t{1} << 20;
  std::size_t uncharged_ = 0;
  // What this thread's table took on when it took the run's counts back.
  std::size_t readOutCharge_ = 0;
  std::uint64_t overflowAtoms_ = 0;
  std::size_t layers_ = 1;
  std::uint32_t layer_ = 0;
  std::int64_t weight_ = 1;
};

}  // namespace vandric
