#pragma once

// Vandric as a library: the minimal zero-sum sequences (atoms) over a finite
// abelian group Z_m1+...+Z_mk, counted or visited one by one, with the
// restrictions and the statistics of the console program. Only standard
// types cross this header, so that a program built against it depends on
// nothing of the engine's own headers.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vandric {

// The library's version, that of the console program built with it.
std::string version();

// Every error the library raises. what() holds the text the console program
// prints for the same fault, where it has one.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Moduli, an element or a bound that does not fit the group or the request.
class InvalidArgument : public Error {
 public:
  using Error::Error;
};
// Memory ran out, or the search would not fit in what the run may use.
class OutOfMemory : public Error {
 public:
  using Error::Error;
};
// A run stopped through its StopSource before its end.
class Stopped : public Error {
 public:
  Stopped(const std::string& what, std::uint64_t partialAtoms)
      : Error(what), partialAtoms_(partialAtoms) {}
  // The atoms counted up to the stop.
  std::uint64_t partialAtoms() const { return partialAtoms_; }

 private:
  std::uint64_t partialAtoms_;
};

// An element, one residue per invariant factor: (1, 3) in Z_2+Z_4.
using Residues = std::vector<std::int32_t>;

// Z_m1+...+Z_mk with m1 | m2 | ... | mk. Cheap to copy: the engine's tables
// are built by each run.
class AbelianGroup {
 public:
  // Throws InvalidArgument for moduli the console program refuses.
  explicit AbelianGroup(std::vector<std::int32_t> moduli);
  // The moduli as the console program's /G takes them: "2 2 2 2 6".
  static AbelianGroup parse(std::string_view text);

  const std::vector<std::int32_t>& moduli() const { return moduli_; }
  std::int64_t order() const { return order_; }
  std::int32_t exponent() const { return moduli_.empty() ? 1 : moduli_.back(); }
  // The moduli joined by blanks, as the console program names its files.
  std::string name() const;
  // Every element, zero first, in the order of the engine's indices.
  std::vector<Residues> elements() const;
  // Whether the residues are those of an element: one per factor, each in
  // 0..m-1.
  bool contains(const Residues& element) const;

 private:
  std::vector<std::int32_t> moduli_;
  std::int64_t order_ = 1;
};

// Stops a run from any thread. Copies share one flag; a source given to a
// request stops every run of that request once raised.
class StopSource {
 public:
  StopSource() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void stop() const { flag_->store(true); }
  bool stopRequested() const { return flag_->load(); }
  const std::atomic<bool>& flag() const { return *flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// What a running search tells about itself, about twice a second once it
// has run a second.
struct Progress {
  double seconds = 0;       // since the search began
  std::uint64_t nodes = 0;  // nodes searched
  std::uint64_t atoms = 0;  // atoms found so far (rounded where counted by orbits)
  double done = 0;          // the estimated part of the search done, 0 to 1
};

// What a run asks: the console program's restrictions and statistics.
// Elements are residues; each must be one of the group's. Every field has
// its default, so that a request is written with the fields it sets alone:
// Request{.maxLength = 6, .crossNumbers = true}.
struct Request {
  std::int32_t minLength = 1;                             // /BL
  std::int32_t maxLength = 0;                             // /BU; 0: no bound
  std::vector<Residues> forbid = {};                      // /FE: elements no atom holds
  std::vector<Residues> require = {};                     // /RE: elements every atom holds
  std::vector<Residues> leading = {};                     // /OS: taken first by the search
  std::vector<std::int32_t> forbidOrders = {};            // /FO: orders no term has
  std::map<std::int32_t, std::int32_t> orderBounds = {};  // /OB: order -> most terms of it
  bool orderClasses = false;                              // /O
  bool multiplicityClasses = false;                       // /M
  bool crossNumbers = false;                              // /C
  std::int32_t threads = 0;   // /T; 0: every core the process may run on
  bool plainSearch = false;   // --plain-search
  std::size_t outputCap = 0;  // --output-cap in bytes; 0: the default
  std::size_t memory = 0;     // --memory in bytes; 0: the default
  std::optional<StopSource> stop = {};
  // Called on the thread that runs the search (for count, the caller's).
  std::function<void(const Progress&)> progress = {};
};

// A non-negative rational in lowest terms.
struct Rational {
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
  std::string text() const;  // "4/3", or "2" for an integer
  friend bool operator==(const Rational&, const Rational&) = default;
};

struct OrderClassCount {
  std::string name;                                   // as the report writes it
  std::map<std::int32_t, std::int32_t> termsByOrder;  // order -> terms of that order
  std::int64_t atoms = 0;
};
struct MultiplicityClassCount {
  std::string name;
  std::vector<std::int32_t> multiplicities;
  std::int64_t atoms = 0;
};
struct CombinedClassCount {
  std::string multiplicityClass;
  std::string orderClass;
  std::int64_t atoms = 0;
};
struct CrossNumberCount {
  Rational crossNumber;
  std::int64_t atoms = 0;
};
struct CrossNumbers {
  std::vector<CrossNumberCount> distribution;  // ascending
  std::optional<Rational> largest;
  std::optional<Rational> smallest;
  Rational conjecturedLargest;               // K*(G)
  std::optional<Rational> little;            // k(G), where the search covered every atom
  std::optional<Rational> groupCrossNumber;  // K(G), likewise
};

// The numbers of the report (and of the JSON document) of one run.
struct Counts {
  std::int64_t atoms = 0;
  std::map<std::int32_t, std::int64_t> atomsByLength;
  std::optional<std::int32_t> longestAtomFound;
  std::int64_t davenportLowerBound = 0;  // D*(G) = 1 + sum of (m - 1)
  std::int64_t davenportStar = 0;        // the same, by the name the JSON document gives it too
  // Whether the search covered every atom: no restriction of the request
  // can have removed one (the JSON document's "exhaustive").
  bool exhaustive = false;
  // D(G), the longest atom, where the search covered every atom.
  std::optional<std::int32_t> davenportConstant;
  std::int32_t availableElements = 0;
  std::optional<std::vector<OrderClassCount>> orderClasses;
  std::optional<std::vector<MultiplicityClassCount>> multiplicityClasses;
  std::optional<std::vector<CombinedClassCount>> combinedClasses;
  std::optional<CrossNumbers> crossNumbers;
  std::uint64_t sequencesIgnored = 0;
  std::uint64_t branchesPruned = 0;
  int threads = 0;
  double seconds = 0;
};

// Counts the atoms the request admits. Throws Stopped when its StopSource
// stops it, InvalidArgument, OutOfMemory or Error otherwise.
Counts count(const AbelianGroup& group, const Request& request = {});

// The atoms the request admits, one line of the sequence file each, in the
// file's order, as the search finds them on every thread. The search runs
// on threads of its own and waits while the reader is behind (memory stays
// within the output cap, 32 MiB unless the request sets one); the destructor
// stops it and waits for its threads. With glibc, a program that streams
// many atoms keeps its peak near that cap by fixing the allocator's mapping
// threshold, mallopt(M_MMAP_THRESHOLD, 512 * 1024), as the console program
// and the Python module do.
class AtomStream {
 public:
  AtomStream(const AbelianGroup& group, const Request& request);
  ~AtomStream();
  AtomStream(const AtomStream&) = delete;
  AtomStream& operator=(const AtomStream&) = delete;

  enum class Read { Lines, Waiting, End };
  // Replaces `lines` with the next whole lines, each ending in '\n' (Lines),
  // or waits up to `wait` for them (Waiting), or tells that the run is over
  // (End). At the end, throws what ended the run, if it did not complete:
  // Stopped after StopSource::stop (not after stop() of this stream).
  Read read(std::string& lines, std::chrono::milliseconds wait = std::chrono::milliseconds::max());
  // Stops the search; read() then gives what remains of the lines written
  // so far, and End.
  void stop();
  // The lines read so far.
  std::uint64_t atomsRead() const;
  // The numbers of the report of the run that wrote the lines, once read()
  // has told End of a run that went to its end: one run gives both the
  // atoms and their counts. Throws Error before that, or after a stop.
  const Counts& counts() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Calls `visit` with each atom's line (no line break), in the sequence
// file's order, on the caller's thread. Returns true when the run went to
// its end, false when `visit` returned false, which stops it.
bool visitAtoms(const AbelianGroup& group, const Request& request,
                const std::function<bool(std::string_view line)>& visit);

// The terms of an atom's line, their residues one after another: the line
// "0,1 + 1,3" of Z_2+Z_4 gives 0 1 1 3. `factors` is the group's number of
// moduli. Throws InvalidArgument for a line that is not an atom's.
void readAtomLine(std::string_view line, std::size_t factors, std::vector<std::int32_t>& residues);

}  // namespace vandric
