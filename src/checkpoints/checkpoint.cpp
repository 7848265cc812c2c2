#include "checkpoints/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "config/settings.h"
#include "group/group.h"
#include "plan/run_plan.h"
#include "plan/search_memory.h"

namespace vandric {

namespace {

// The file starts with a line a person can read (`head -1`), then the
// format's version. Numbers are little-endian, of fixed width. Version 2
// added the atoms counted by cross number alone; a file of version 1 has
// none, and reads as such. Version 3 adds the atoms counted by index, and is
// written only by runs that count them, so that every other run writes the
// file it wrote before.
constexpr std::string_view magic = "Vandric checkpoint\n";
constexpr std::uint32_t formatVersion = 3;
constexpr std::uint32_t versionWithoutIndex = 2;

// Writes into a string, or without one only counts the bytes: a checkpoint
// is written once to learn its size and once into a buffer of exactly that
// size, as its classes can take as much memory as the run's tally.
class Writer {
 public:
  explicit Writer(std::string* into = nullptr) : into_(into) {}
  void u8(std::uint8_t v) {
    if (into_ != nullptr) into_->push_back(static_cast<char>(v));
    ++size_;
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void raw(std::string_view s) {
    if (into_ != nullptr) into_->append(s);
    size_ += s.size();
  }
  void text(const std::string& s) {
    u64(s.size());
    raw(s);
  }
  std::size_t size() const { return size_; }

 private:
  std::string* into_;
  std::size_t size_ = 0;
};

// Every read is checked against the end; past it the reader is spent and
// reads zeros, and the caller refuses the whole file.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return rest_.empty(); }
  std::uint8_t u8() {
    if (rest_.empty()) {
      ok_ = false;
      return 0;
    }
    const auto v = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return v;
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
    return v;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(u8()) << (8 * i);
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  // A count of items of at least `itemBytes` bytes each, refused when the
  // rest of the file cannot hold them, so that a damaged count never asks
  // for more memory than the file's size.
  std::size_t count(std::size_t itemBytes) {
    const std::uint64_t n = u64();
    if (n > rest_.size() / std::max<std::size_t>(itemBytes, 1)) {
      ok_ = false;
      return 0;
    }
    return static_cast<std::size_t>(n);
  }
  std::string text() {
    const std::size_t n = count(1);
    std::string s(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return s;
  }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

std::uint32_t crcOf(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), n);
    bytes.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(crc);
}

void writeTask(Writer& w, const SearchTask& t) {
  w.i32(t.orbit);
  w.u64(t.prefix.size());
  for (std::int32_t x : t.prefix) w.i32(x);
  w.u64(t.excludedBits.size());
  for (std::uint64_t b : t.excludedBits) w.u64(b);
  w.i32(t.segment);
  w.i32(t.cursor);
  w.u8(t.excludeLast ? 1 : 0);
  w.u64(static_cast<std::uint64_t>(t.candidates));
  w.u64(static_cast<std::uint64_t>(t.candidates >> 64));
  w.i32(t.firstCandidate);
  w.u8(t.resume ? 1 : 0);
  w.u8(t.single ? 1 : 0);
}

SearchTask readTask(Reader& r) {
  SearchTask t;
  t.orbit = r.i32();
  t.prefix.resize(r.count(4));
  for (std::int32_t& x : t.prefix) x = r.i32();
  t.excludedBits.resize(r.count(8));
  for (std::uint64_t& b : t.excludedBits) b = r.u64();
  t.segment = r.i32();
  t.cursor = r.i32();
  t.excludeLast = r.u8() != 0;
  const std::uint64_t low = r.u64();
  const std::uint64_t high = r.u64();
  t.candidates = static_cast<unsigned __int128>(high) << 64 | low;
  t.firstCandidate = r.i32();
  t.resume = r.u8() != 0;
  t.single = r.u8() != 0;
  return t;
}

// The start of a file of `fileSize` bytes, checked: the magic line and a
// content size that ends the file just before its checksum (the version
// is read here and checked with the checksum). `head` may be the whole file or its first bytes.
constexpr std::size_t headerSize = magic.size() + 4 + 8;

std::string headerProblem(std::string_view head, std::uint64_t fileSize, std::uint32_t& version,
                          std::uint64_t& size) {
  if (fileSize == 0) return "empty";
  if (head.substr(0, magic.size()) != magic.substr(0, std::min(head.size(), magic.size())))
    return "no Vandric checkpoint";
  if (fileSize < headerSize + 4 || head.size() < headerSize) return "truncated";
  Reader header(head.substr(magic.size(), 12));
  version = header.u32();
  size = header.u64();
  if (size > fileSize - headerSize - 4) return "truncated";
  if (size < fileSize - headerSize - 4) return "damaged: it runs on past its end";
  return "";
}

}  // namespace

namespace {

// Calls line(label, text) for every fact of the plan as the identity of
// this program (`older` false) or of older programs records it; an empty
// text is not recorded.
template <typename Line>
void forEachLine(const CountPlan& plan, bool older, Line&& line) {
  forEachCountFact([&](const char* label, auto field, auto text, auto... before) {
    if constexpr (sizeof...(before) == 0) {
      line(label, text(plan.*field));
    } else if (!older) {
      line(label, text(plan.*field));
    } else if constexpr ((std::is_same_v<decltype(before), OlderLine> && ...)) {
      const OlderLine was{before...};
      line(was.label, was.text(plan.*field));
    }
  });
}

RunIdentity identityOf(const CountPlan& plan, bool older) {
  RunIdentity id;
  forEachLine(plan, older, [&](const char* label, std::string text) {
    if (!text.empty()) id.emplace_back(label, std::move(text));
  });
  return id;
}

// Whether an identity records the whole plan: it has a line that older
// programs did not write.
bool recordsThePlan(const RunIdentity& identity) {
  bool any = false;
  forEachCountFact([&](const char* label, auto, auto, auto... before) {
    if constexpr (sizeof...(before) != 0)
      for (const auto& fact : identity) any = any || fact.first == label;
  });
  return any;
}

}  // namespace

RunIdentity runIdentity(const CountPlan& plan) {
  return identityOf(plan, false);
}

RunIdentity olderIdentity(const CountPlan& plan) {
  return identityOf(plan, true);
}

std::string planDifference(const RunIdentity& stored, const CountPlan& plan) {
  const bool older = !recordsThePlan(stored);
  std::string difference;
  std::size_t known = 0;
  forEachLine(plan, older, [&](const char* label, const std::string& text) {
    const std::string wanted = label;
    const auto it = std::find_if(stored.begin(), stored.end(),
                                 [&](const auto& fact) { return fact.first == wanted; });
    if (it != stored.end()) ++known;
    const std::string there = it == stored.end() ? "" : it->second;
    if (difference.empty() && there != text)
      difference = "its " + wanted + ": " + (there.empty() ? "not recorded" : there) +
                   "; this run's: " + (text.empty() ? "not recorded" : text);
  });
  if (difference.empty() && known != stored.size())
    return "it records facts this program does not know";
  return difference;
}

std::string encodeCheckpoint(const SearchCheckpoint& c) {
  return encodeCheckpoint(c.identity, c.finished, c.counts, c.pending);
}

std::string encodeCheckpoint(const RunIdentity& identity, bool finished, const SearchCounts& n,
                             const std::vector<SearchTask>& pending) {
  const bool indexed = n.indexStride != 0;
  auto writeBody = [&](Writer& body) {
    body.u64(identity.size());
    for (const auto& [label, value] : identity) {
      body.text(label);
      body.text(value);
    }
    body.u8(finished ? 1 : 0);
    body.u64(n.nodes);
    body.u64(n.found);
    body.u64(n.ignored);
    body.u64(n.layerStride);
    body.u64(n.lengthCounts.size());
    for (std::int64_t v : n.lengthCounts) body.i64(v);
    body.u64(n.ignoredLayers.size());
    for (std::uint64_t v : n.ignoredLayers) body.u64(v);
    body.u8(n.orders ? 1 : 0);
    body.u8(n.multiplicities ? 1 : 0);
    body.u64(n.classes.size());
    for (const auto& [key, count] : n.classes) {
      body.u64(key.size());
      for (std::int32_t k : key) body.i32(k);
      body.i64(count);
    }
    body.u64(n.crossRows);
    body.u64(n.crossCounts.size());
    for (std::int64_t v : n.crossCounts) body.i64(v);
    body.i64(n.littleCross);
    if (indexed) {
      body.u64(n.indexStride);
      body.u64(n.indexCounts.size());
      for (std::int64_t v : n.indexCounts) body.i64(v);
    }
    body.u64(pending.size());
    for (const SearchTask& t : pending) writeTask(body, t);
  };
  Writer sizing;
  writeBody(sizing);
  std::string bytes;
  bytes.reserve(magic.size() + 4 + 8 + sizing.size() + 4);
  Writer w(&bytes);
  w.raw(magic);
  w.u32(indexed ? formatVersion : versionWithoutIndex);
  w.u64(sizing.size());
  writeBody(w);
  w.u32(crcOf(bytes));
  return bytes;
}

std::string decodeCheckpoint(std::string_view bytes, SearchCheckpoint& c) {
  std::uint32_t version = 0;
  std::uint64_t size = 0;
  const std::string header = headerProblem(bytes, bytes.size(), version, size);
  if (!header.empty()) return header;
  Reader tail(bytes.substr(bytes.size() - 4));
  if (tail.u32() != crcOf(bytes.substr(0, bytes.size() - 4)))
    return "damaged: its checksum does not match its content";
  if (version < 1 || version > formatVersion)
    return "of format version " + std::to_string(version) + ", which this program cannot read";
  Reader r(bytes.substr(headerSize, static_cast<std::size_t>(size)));
  SearchCheckpoint read;
  const std::size_t facts = r.count(16);
  for (std::size_t i = 0; i < facts && r.ok(); ++i) {
    std::string label = r.text();
    std::string value = r.text();
    read.identity.emplace_back(std::move(label), std::move(value));
  }
  read.finished = r.u8() != 0;
  SearchCounts& n = read.counts;
  n.nodes = r.u64();
  n.found = r.u64();
  n.ignored = r.u64();
  n.layerStride = static_cast<std::size_t>(r.u64());
  n.lengthCounts.resize(r.count(8));
  for (std::int64_t& v : n.lengthCounts) v = r.i64();
  n.ignoredLayers.resize(r.count(8));
  for (std::uint64_t& v : n.ignoredLayers) v = r.u64();
  n.orders = r.u8() != 0;
  n.multiplicities = r.u8() != 0;
  const std::size_t classes = r.count(16);
  n.classes.reserve(classes, 0);
  for (std::size_t i = 0; i < classes && r.ok(); ++i) {
    const std::size_t length = r.count(4);
    for (std::size_t k = 0; k < length; ++k) n.classes.push(r.i32());
    n.classes.close(r.i64());
  }
  // Counts are added to these by merging, which needs each key once, in
  // key order, as every checkpoint writes them.
  if (!n.classes.strictlyAscending()) return "damaged: its classes are out of order";
  if (version >= 2) {
    n.crossRows = static_cast<std::size_t>(r.u64());
    n.crossCounts.resize(r.count(8));
    for (std::int64_t& v : n.crossCounts) v = r.i64();
    n.littleCross = r.i64();
    if (!n.crossCounts.empty() && (n.crossRows == 0 || n.crossCounts.size() % n.crossRows != 0))
      return "damaged: its cross numbers do not fit their rows";
  }
  if (version >= 3) {
    n.indexStride = static_cast<std::size_t>(r.u64());
    n.indexCounts.resize(r.count(8));
    for (std::int64_t& v : n.indexCounts) v = r.i64();
    if (n.indexStride == 0 || n.indexCounts.size() % n.indexStride != 0)
      return "damaged: its indices do not fit their rows";
  }
  const std::size_t tasks = r.count(40);
  read.pending.reserve(tasks);
  for (std::size_t i = 0; i < tasks && r.ok(); ++i) read.pending.push_back(readTask(r));
  if (!r.ok() || !r.atEnd()) return "damaged: its content does not read as a checkpoint";
  c = std::move(read);
  return "";
}

namespace {

// Reads up to `n` bytes at the file's position into `into`; false with
// errno set when the read fails.
bool readInto(int fd, std::size_t n, std::string& into) {
  const std::size_t start = into.size();
  into.resize(start + n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, into.data() + start + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  into.resize(start + got);
  return true;
}

}  // namespace

std::string readCheckpointFile(const std::string& path, SearchCheckpoint& checkpoint,
                               std::size_t mostBytes) {
  // The kind of file is asked before it is opened: opening a FIFO waits for
  // a writer, and opening a device may act on it. The file opened is then
  // checked to be the one asked about (never blocking, should it have been
  // replaced by a FIFO meanwhile).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory, not a checkpoint";
  if (!S_ISREG(st.st_mode)) return "is no regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return "is no regular file";
  }
  auto fail = [fd](const std::string& problem) {
    ::close(fd);
    return problem;
  };
  const auto fileSize = static_cast<std::uint64_t>(opened.st_size);
  std::string bytes;
  if (!readInto(fd, std::min<std::uint64_t>(fileSize, headerSize), bytes))
    return fail(std::string("cannot be read: ") + std::strerror(errno));
  std::uint32_t version = 0;
  std::uint64_t size = 0;
  const std::string header = headerProblem(bytes, fileSize, version, size);
  if (!header.empty()) return fail("is " + header);
  // The file is held whole while it is read, and its counts as well: a
  // checkpoint of a run that can resume here is far smaller than what the
  // process may use.
  if (mostBytes == 0) mostBytes = partOfAllowance(memoryAllowance());
  if (fileSize > mostBytes)
    return fail("is too large for a checkpoint of this run: " + std::to_string(fileSize) +
                " bytes, where the run may hold " + std::to_string(mostBytes));
  if (!readInto(fd, static_cast<std::size_t>(fileSize - bytes.size()), bytes))
    return fail(std::string("cannot be read: ") + std::strerror(errno));
  ::close(fd);
  // A file that changed size while it was read is what decoding refuses:
  // truncated, or running on past its end.
  const std::string problem = decodeCheckpoint(bytes, checkpoint);
  return problem.empty() ? "" : "is " + problem;
}

std::string identityDifference(const RunIdentity& stored, const RunIdentity& current) {
  for (const auto& [label, value] : current) {
    const std::string& wanted = label;  // a lambda may not capture a structured binding in clang 14
    const auto it = std::find_if(stored.begin(), stored.end(),
                                 [&](const auto& fact) { return fact.first == wanted; });
    const std::string there = it == stored.end() ? "not recorded" : it->second;
    if (there != value) return "its " + label + ": " + there + "; this run's: " + value;
  }
  if (stored.size() != current.size()) return "it records facts this program does not know";
  return "";
}

namespace {

// Each kind of count, summed, stays below this: the run's own counts are
// added to a checkpoint's, in 64 bits.
constexpr std::uint64_t mostCount = std::uint64_t{1} << 62;

template <typename T>
bool boundedSum(const std::vector<T>& values) {
  std::uint64_t sum = 0;
  for (T v : values) {
    if (v < 0 || static_cast<std::uint64_t>(v) > mostCount - sum) return false;
    sum += static_cast<std::uint64_t>(v);
  }
  return true;
}

// A class key as the run's class states write it: the counts per order
// place, then the multiplicities in ascending order, then the layer, each
// part as the run has it, and an atom no longer than the run's longest.
bool keyFits(ClassKeyView key, const CheckpointShape& shape) {
  const std::size_t places = shape.orders ? shape.orderPlaces : 0;
  const std::size_t layer = shape.layers > 1 ? 1 : 0;
  if (key.size() < places + layer + (shape.multiplicities ? 1 : 0)) return false;
  if (!shape.multiplicities && key.size() != places + layer) return false;
  const auto longest = static_cast<std::int64_t>(shape.deepest);
  std::int64_t length = 0;
  for (std::size_t i = 0; i < places; ++i) {
    if (key[i] < 0 || key[i] > longest - length) return false;
    length += key[i];
  }
  std::int64_t terms = 0;
  for (std::size_t i = places; i + layer < key.size(); ++i) {
    if (key[i] < 1 || key[i] > longest - terms || (i > places && key[i] < key[i - 1])) return false;
    terms += key[i];
  }
  // Both parts count the atom's terms.
  if (shape.orders && shape.multiplicities && length != terms) return false;
  return layer == 0 || (key.back() >= 1 && static_cast<std::size_t>(key.back()) < shape.layers);
}

// Whether the prefix is a sequence free of zero sums whose negated subsums
// the excluded set holds, as every task's is: a search from it then stays
// free of zero sums, so no deeper than the run's deepest node, for which
// the frames of small groups are made up front. Returns what is wrong, or
// the empty text.
std::string prefixMisfit(const SearchTask& t, const CheckpointShape& shape) {
  const Group& group = *shape.group;
  std::vector<char> subsum(static_cast<std::size_t>(shape.elements), 0);
  std::vector<Element> sums;
  auto add = [&](Element s) {
    if (subsum[static_cast<std::size_t>(s)]) return;
    subsum[static_cast<std::size_t>(s)] = 1;
    sums.push_back(s);
  };
  for (const Element x : t.prefix) {
    const std::size_t before = sums.size();
    for (std::size_t i = 0; i < before; ++i) add(group.add(sums[i], x));
    add(x);
    if (subsum[0]) return "damaged: its tasks' sequences are not free of zero sums";
  }
  for (const Element s : sums) {
    const Element minus = group.negate(s);
    const std::uint64_t bit = std::uint64_t{1} << (minus & 63);
    if ((t.excludedBits[static_cast<std::size_t>(minus >> 6)] & bit) == 0)
      return "damaged: its tasks' sets do not fit their sequences";
  }
  return "";
}

std::string taskMisfit(const SearchTask& t, const CheckpointShape& shape, bool alone) {
  const std::int32_t size = shape.elements;
  if (shape.subtrees < 0 ? t.orbit != -1 : t.orbit < 0 || t.orbit >= shape.subtrees)
    return "damaged: its tasks are of subtrees this run does not have";
  if (t.prefix.size() >= static_cast<std::size_t>(std::max(shape.deepest, 1)))
    return "damaged: its tasks lie deeper than this run's longest atom";
  for (const std::int32_t x : t.prefix)
    if (x <= 0 || x >= size) return "damaged: its tasks hold elements this group does not have";
  if (t.prefix.empty() ? !t.excludedBits.empty() && t.excludedBits.size() != shape.words
                       : t.excludedBits.size() != shape.words)
    return "damaged: its tasks' sets do not fit this group";
  // Only the root of a search of the whole tree, alone, has no first
  // candidate; tasks are ordered by theirs.
  const bool root = alone && t.prefix.empty() && t.firstCandidate == -1;
  if ((!root && (t.firstCandidate < 0 || t.firstCandidate >= size)) || t.cursor < 0 ||
      t.cursor > size || t.segment < 0 || t.segment > 2 ||
      (size < 128 && (t.candidates >> size) != 0))
    return "damaged: its tasks do not fit this group";
  if (!t.prefix.empty() && size <= 64 * mostCountWords) return prefixMisfit(t, shape);
  return "";
}

}  // namespace

std::string checkpointMisfit(const SearchCheckpoint& checkpoint, const CheckpointShape& shape) {
  const SearchCounts& n = checkpoint.counts;
  if (n.nodes > mostCount || n.found > mostCount || n.ignored > mostCount)
    return "damaged: its counts are out of range";
  // Counts of a run that has not begun are empty; any others have the
  // run's rows.
  const bool layered = shape.rows > 1;
  if (n.layerStride != 0 && n.layerStride != (layered ? shape.rowLength : 0))
    return "damaged: its lengths do not fit this run";
  if (layered && !n.lengthCounts.empty() && n.layerStride == 0)
    return "damaged: its lengths do not fit this run";
  if (n.lengthCounts.size() > shape.rows * shape.rowLength ||
      n.ignoredLayers.size() > (layered ? shape.rows : 0))
    return "damaged: its lengths do not fit this run";
  if (!boundedSum(n.lengthCounts) || !boundedSum(n.crossCounts) || !boundedSum(n.indexCounts))
    return "damaged: its counts are out of range";
  // The atoms by index are laid out as the lengths, whole blocks of them,
  // and only the run with the index has them; an atom's index is at most
  // half its length.
  if (n.indexStride != 0 && (!shape.index || n.indexStride != shape.rows * shape.rowLength ||
                             n.indexCounts.size() % n.indexStride != 0 ||
                             n.indexCounts.size() / n.indexStride > shape.rowLength / 2 + 1))
    return "damaged: its indices do not fit this run";
  std::uint64_t ignored = 0;
  for (const std::uint64_t v : n.ignoredLayers) {
    if (v > mostCount - ignored) return "damaged: its counts are out of range";
    ignored += v;
  }
  if ((n.orders && !shape.orders) || (n.multiplicities && !shape.multiplicities) ||
      (!n.classes.empty() &&
       (n.orders != shape.orders || n.multiplicities != shape.multiplicities)))
    return "damaged: its classes do not fit this run";
  std::uint64_t classed = 0;
  for (const auto& [key, count] : n.classes) {
    if (!keyFits(key, shape)) return "damaged: its classes do not fit this run";
    if (count < 0 || static_cast<std::uint64_t>(count) > mostCount - classed)
      return "damaged: its counts are out of range";
    classed += static_cast<std::uint64_t>(count);
  }
  if (!n.crossCounts.empty() && (shape.crossRows == 0 || n.crossRows != shape.crossRows))
    return "damaged: its cross numbers do not fit this run";
  if (n.littleCross < -1 || n.littleCross > static_cast<std::int64_t>(mostCount))
    return "damaged: its counts are out of range";
  for (const SearchTask& t : checkpoint.pending) {
    const std::string problem = taskMisfit(t, shape, checkpoint.pending.size() == 1);
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace vandric
