/*
 * Classes of term sequences are counted and put into words here, by the number of terms per order
 * place and by the lengths of runs of equal adjacent terms. Two state machines, one for each kind,
 * append a term through a table of moves filled as moves are first met, so a move is worked out
 * once and then followed by number. A state is passed around as its row in that table: its number
 * times the number of inputs. Atoms that go past a machine's cap are rebuilt as plain contents
 * with the same step functions and counted by whole key.
 */
#include "classes/class_states.h"

#include <algorithm>
#include <sstream>

#include "classes/class_tables.h"
#include "classes/cross_numbers.h"

namespace vandric {

// The order of the calls below fixes the numbers: the root becomes state 0 and the overflow state
// 1, which is what intern() answers once the cap is reached. The overflow state takes a place
// among the contents, hence the one added to the limit: a cap of 100 allows 101 contents. A cap of
// 0 counts as 1, so the root always gets in.
ClassMachine::ClassMachine(std::vector<std::int32_t> rootContent, std::size_t inputs, Step step,
                           std::size_t stateLimit)
    : root_(std::move(rootContent)),
      inputs_(std::max<std::size_t>(inputs, 1)),
      step_(std::move(step)),
      limit_(std::max<std::size_t>(stateLimit, 1) + 1) {
  intern(root_);
  // The overflow state: no content that a lookup could find, every move back
  // to itself.
  contents_.keep({});
  next_.resize(next_.size() + inputs_, overflow());
}

std::vector<std::int32_t> ClassMachine::content(std::int32_t row) const {
  const ClassKeyView c = contentView(row);
  return std::vector<std::int32_t>(c.begin(), c.end());
}

// The lookup comes before the cap, so that a full machine still finds the states it has. A new
// content gets its row of unknown moves along with its number, which keeps next_ at inputs_
// entries per content.
std::int32_t ClassMachine::intern(ClassKeyView content) {
  const std::int64_t found = contents_.find(content);
  if (found != ClassKeySet<>::absent) return static_cast<std::int32_t>(found);
  // A path that reaches overflow stays there, even if a later content on it has a number of its
  // own. One class can therefore be counted both in the tables and by key, and the two counts have
  // to be added up.
  if (contents_.size() >= limit_) return 1;
  next_.resize(next_.size() + inputs_, unknown);
  return static_cast<std::int32_t>(contents_.insert(content).first);
}

// With 3 inputs, state 4 has row 12 and its moves lie at 12 to 14. A move to overflow is stored
// like any other, since a full machine takes no new state later.
std::int32_t ClassMachine::advance(std::int32_t row, std::int32_t input) {
  const ClassKeyView from = contentView(row);
  scratch_.assign(from.begin(), from.end());
  step_(scratch_, input);
  const std::int32_t next = intern(scratch_) * static_cast<std::int32_t>(inputs_);
  // Stored by index and only after intern(), which may enlarge next_ and move its entries.
  next_[static_cast<std::size_t>(row + input)] = next;
  return next;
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

// Each machine has the cap to itself, so one may overflow while the other does not. The run
// machine's two inputs are 0 for a new term and 1 for a repeat, and its root {0} says that no run
// is open.
ClassStates::ClassStates(const std::vector<std::int32_t>& divisors,
                         const std::vector<std::int32_t>& orderInput, bool orders,
                         bool multiplicities, std::size_t stateLimit)
    : divisors_(divisors),
      orders_(orders),
      multiplicities_(multiplicities),
      orderInput_(orderInput),
      width_(orders ? divisors.size() : 1),
      orderMachine_(std::vector<std::int32_t>(orders ? divisors.size() : 0, 0),
                    orders ? divisors.size() : 1,
                    orders ? ClassMachine::Step(addOrder) : ClassMachine::Step(keep), stateLimit),
      runMachine_(multiplicities ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>{}, 2,
                  multiplicities ? ClassMachine::Step(addRun) : ClassMachine::Step(keep),
                  stateLimit) {}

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

// Several states can share a class: open 2 with finished {1} and open 1 with finished {2} both
// give {1, 2}. With multiplicities on, the state must be within the cap, as the overflow state's
// content is empty and has no open run to read.
std::uint32_t ClassStates::findRunClass(std::int32_t runs) {
  const auto s = static_cast<std::size_t>(runs);
  if (runClassOf_.size() <= s) runClassOf_.resize(std::max(s + 1, runMachine_.rows()), -1);
  // The finished runs are ascending already; the open one goes in among them.
  // With multiplicity classes off, every state is the one empty class.
  scratchRunClass_.clear();
  if (multiplicities_) {
    const ClassKeyView content = runMachine_.contentView(runs);
    const std::int32_t open = content[0];
    scratchRunClass_.assign(content.begin() + 1, content.end());
    if (open > 0)
      scratchRunClass_.insert(
          std::upper_bound(scratchRunClass_.begin(), scratchRunClass_.end(), open), open);
  }
  const std::uint32_t c = runClasses_.insert(scratchRunClass_).first;
  runClassOf_[s] = static_cast<std::int32_t>(c);
  return c;
}

// Fills the entries for appending x and then z, and counts the atom. An entry of -1 is not worked
// out yet, while -2 says that the way leads past the cap. The two kinds are noted separately, so
// if one overflows the other still keeps its real value.
void ClassStates::noteSlowly(ClassState state, std::int32_t x, bool xRepeat, std::int32_t z,
                             bool zRepeat, std::size_t orderAt, std::size_t runsAt) {
  const ClassState child = workOut(state, x, xRepeat);
  const ClassState atom = workOut(child, z, zRepeat);
  // Sized only after the moves are worked out, as those may have added rows to the machines.
  if (atomOrder_.size() <= orderAt)
    atomOrder_.resize(std::max(orderAt + 1, orderMachine_.rows() * width_), -1);
  if (atomRuns_.size() <= runsAt)
    atomRuns_.resize(std::max(runsAt + 1, runMachine_.rows() * 2), -1);
  const bool orderWithin = atom.order != orderMachine_.overflow();
  const bool runsWithin = atom.runs != runMachine_.overflow();
  atomOrder_[orderAt] = orderWithin ? atom.order : -2;
  atomRuns_[runsAt] = runsWithin ? static_cast<std::int32_t>(runClass(atom.runs)) : -2;
  // A place in the tables takes both numbers, so one kind past the cap is enough to send the atom
  // to be counted by key.
  if (orderWithin && runsWithin)
    noteFinal(atom.order, atomRuns_[runsAt]);
  else
    countBeyond(state, child, x, xRepeat, z, zRepeat);
}

// The atom's class from the last state within the cap on its way: the
// child's, or the node's with x appended.
void ClassStates::countBeyond(ClassState state, ClassState child, std::int32_t x, bool xRepeat,
                              std::int32_t z, bool zRepeat) {
  // If only one half of the child is past the cap, both halves start again from the node, so that
  // the two contents describe the same terms. The node itself must be within the cap, since its
  // contents are read here.
  const bool fromChild = tracked(child);
  const ClassState from = fromChild ? child : state;
  const ClassKeyView order = orderMachine_.contentView(from.order);
  const ClassKeyView runs = runMachine_.contentView(from.runs);
  termOrder_.assign(order.begin(), order.end());
  termRuns_.assign(runs.begin(), runs.end());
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
  // The layer is appended to termKey_ itself, so a key must be built afresh before each count.
  if (layers_ > 1) termKey_.push_back(static_cast<std::int32_t>(layer_));
  // Keys are numbered from 0 as they come, so the id also indexes overflowCounts_. The class's
  // count grows by weight_, the number of atoms by one.
  const auto [id, fresh] = overflowKeys_.insert(termKey_);
  if (fresh) overflowCounts_.push_back(0);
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

// The state must be within the cap, as the texts read its content by position and the overflow
// state has none. A kind that is off leaves its pointers null.
ClassStates::Texts ClassStates::texts(ClassState state) {
  Texts texts{nullptr, nullptr, nullptr};
  if (orders_) {
    const auto s = static_cast<std::size_t>(state.order);
    if (orderTextOf_.size() <= s) orderTextOf_.resize(orderMachine_.rows(), -1);
    if (orderTextOf_[s] < 0) {
      // The order text and the cross text are added together, so one index serves both, and they
      // are made only for states that are asked for.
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
    // Classes may have been added since the last call. The pointer is taken after this, as
    // resizing may move the strings.
    if (runClassTexts_.size() <= c) runClassTexts_.resize(runClasses_.size());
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
