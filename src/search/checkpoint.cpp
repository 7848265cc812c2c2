#include "search/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "config/settings.h"
#include "group/group.h"
#include "search/orbit_counts.h"
#include "search/run_search.h"
#include "search/search_memory.h"
#include "search/search_tables.h"

namespace vandric {

namespace {

// The file starts with a line a person can read (`head -1`), then the
// format's version. Numbers are little-endian, of fixed width. Version 2
// added the atoms counted by cross number alone; a file of version 1 has
// none, and reads as such.
constexpr std::string_view magic = "Vandric checkpoint\n";
constexpr std::uint32_t formatVersion = 2;

std::string joined(const std::vector<std::string>& parts) {
  if (parts.empty()) return "none";
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
  return text;
}

class Writer {
 public:
  void u8(std::uint8_t v) { bytes.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void text(const std::string& s) {
    u64(s.size());
    bytes += s;
  }
  std::string bytes;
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

}  // namespace

RunIdentity runIdentity(const Group& group, const Settings& settings, bool plainSearch,
                        bool stabilisers) {
  RunIdentity id;
  id.emplace_back("program version", VANDRIC_VERSION);
  std::vector<std::string> moduli;
  for (std::int32_t m : group.moduli()) moduli.push_back(std::to_string(m));
  std::string groupText;
  for (const std::string& m : moduli) groupText += (groupText.empty() ? "" : " ") + m;
  id.emplace_back("group", groupText);
  std::vector<std::int32_t> orders = settings.forbiddenOrders;
  std::sort(orders.begin(), orders.end());
  orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
  std::vector<std::string> parts;
  for (std::int32_t o : orders) parts.push_back(std::to_string(o));
  id.emplace_back("forbidden orders", joined(parts));
  parts.clear();
  for (Element x = 1; x < group.elementCount(); ++x)
    if (!group.isAvailable(x) &&
        std::find(orders.begin(), orders.end(), group.order(x)) == orders.end())
      parts.push_back(group.text(x));
  id.emplace_back("forbidden elements", joined(parts));
  parts.clear();
  for (Element x : settings.requiredElements) parts.push_back(group.text(x));
  id.emplace_back("required elements", joined(parts));
  parts.clear();
  for (Element x : group.leadingElements()) parts.push_back(group.text(x));
  id.emplace_back("leading elements", joined(parts));
  parts.clear();
  for (const auto& [order, bound] : settings.orderBounds)
    parts.push_back(std::to_string(order) + " at most " + std::to_string(bound) + " times");
  id.emplace_back("order bounds", joined(parts));
  id.emplace_back("lower length bound", std::to_string(settings.lowerBound));
  id.emplace_back("upper length bound",
                  settings.upperBound >= 1 ? std::to_string(settings.upperBound) : "none");
  auto onOff = [](bool on) { return std::string(on ? "on" : "off"); };
  id.emplace_back("order classes", onOff(settings.orderClassStatistics));
  id.emplace_back("multiplicity classes", onOff(settings.multiplicityClassStatistics));
  id.emplace_back("cross numbers", onOff(settings.crossNumbers));
  // Counting by orbits cuts the tree into other tasks than the whole
  // search, and more where stabilisers split orbits; where it cannot
  // apply, both are the same run.
  const bool byOrbits = !plainSearch && mayCountByOrbits(group, settings, false);
  const ElementOrbits orbits = byOrbits ? elementOrbits(group) : ElementOrbits{};
  const std::vector<StabiliserSplit> splits = byOrbits && stabilisers
                                                  ? stabiliserSplits(group, settings, orbits)
                                                  : std::vector<StabiliserSplit>{};
  const bool split = splitCount(splits) > 0;
  id.emplace_back("search", !byOrbits ? "whole tree"
                            : split   ? "by orbits and their stabilisers"
                                      : "by orbits");
  // Over more than 128 elements, the count loop gives its tasks as a node's
  // children from a first one on, all counted already, and the scan loop as
  // a place in its scan, the children not yet counted: a checkpoint of one
  // must not be resumed by the other. Runs that take the scan loop record
  // nothing new, so their older checkpoints still resume.
  if (group.elementCount() > 128 && group.elementCount() <= 64 * mostCountWords) {
    const SearchTables tables(group, settings, false);
    if (choosePath(tables, false) == SearchPath::countMulti)
      id.emplace_back("tasks", "children in value order");
  }
  // Counting cross numbers without classes (where orbits are not split),
  // the count loop takes the largest cross number of a zero-sum free
  // sequence from the atoms it finds, where it once took it from the nodes
  // it visited: either is k(G) over a whole search, but a part of one of
  // each need not be.
  const bool lines = settings.screenDisplay || settings.sequenceOutput;
  if (settings.crossNumbers && !lines && group.elementCount() <= 128) {
    const SearchTables tables(group, settings, false);
    const std::int32_t deepest = searchFootprint(group, settings, false).deepest;
    if (countsCrossNumbersAlone(
            settings, choosePath(tables, false),
            searchesSplitOrbits(group, settings, false, orbits, deepest, splits)))
      id.emplace_back("little cross number", "from the atoms");
  }
  return id;
}

std::string encodeCheckpoint(const SearchCheckpoint& c) {
  return encodeCheckpoint(c.identity, c.finished, c.counts, c.pending);
}

std::string encodeCheckpoint(const RunIdentity& identity, bool finished, const SearchCounts& n,
                             const std::vector<SearchTask>& pending) {
  Writer w;
  w.bytes += magic;
  w.u32(formatVersion);
  Writer body;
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
  body.u64(pending.size());
  for (const SearchTask& t : pending) writeTask(body, t);
  w.u64(body.bytes.size());
  w.bytes += body.bytes;
  w.u32(crcOf(w.bytes));
  return std::move(w.bytes);
}

std::string decodeCheckpoint(std::string_view bytes, SearchCheckpoint& c) {
  if (bytes.empty()) return "empty";
  if (bytes.substr(0, magic.size()) != magic.substr(0, std::min(bytes.size(), magic.size())))
    return "no Vandric checkpoint";
  constexpr std::size_t headerSize = magic.size() + 4 + 8;
  if (bytes.size() < headerSize + 4) return "truncated";
  Reader header(bytes.substr(magic.size(), 12));
  const std::uint32_t version = header.u32();
  const std::uint64_t size = header.u64();
  if (size > bytes.size() - headerSize - 4) return "truncated";
  if (size < bytes.size() - headerSize - 4) return "damaged: it runs on past its end";
  Reader tail(bytes.substr(bytes.size() - 4));
  if (tail.u32() != crcOf(bytes.substr(0, bytes.size() - 4)))
    return "damaged: its checksum does not match its content";
  if (version != 1 && version != formatVersion)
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
  const std::size_t tasks = r.count(40);
  read.pending.reserve(tasks);
  for (std::size_t i = 0; i < tasks && r.ok(); ++i) read.pending.push_back(readTask(r));
  if (!r.ok() || !r.atEnd()) return "damaged: its content does not read as a checkpoint";
  c = std::move(read);
  return "";
}

std::string readCheckpointFile(const std::string& path, SearchCheckpoint& checkpoint) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool directory = S_ISDIR(st.st_mode);
    ::close(fd);
    return directory ? "is a directory, not a checkpoint" : "is no regular file";
  }
  std::string bytes;
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string problem = std::strerror(errno);
      ::close(fd);
      return "cannot be read: " + problem;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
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

bool tasksFit(const SearchCheckpoint& checkpoint, std::int32_t size, std::size_t words) {
  for (const SearchTask& t : checkpoint.pending) {
    if (t.prefix.size() > static_cast<std::size_t>(size) + 1) return false;
    for (std::int32_t x : t.prefix)
      if (x < 0 || x >= size) return false;
    if (!t.excludedBits.empty() && t.excludedBits.size() != words) return false;
    if (t.firstCandidate >= size || t.cursor < 0 || t.cursor > size || t.segment < 0 ||
        t.segment > 2)
      return false;
    if (size < 128 && (t.candidates >> size) != 0) return false;
  }
  return true;
}

}  // namespace vandric
