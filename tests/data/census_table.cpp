#include "data/census_table.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace vandric::census {
namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::string piece;
  std::istringstream in(text);
  while (std::getline(in, piece, separator)) pieces.push_back(piece);
  if (!text.empty() && text.back() == separator) pieces.emplace_back();
  return pieces;
}

// Digits only, and within range: a field such as "12x" or "-3" is a fault of
// the table, not a number.
std::uint64_t parseCount(const std::string& text, const std::string& line) {
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw std::runtime_error("not a count: \"" + text + "\" in row: " + line);
  }
  return std::stoull(text);
}

// The invariant-factor forms of product n whose first modulus d divides.
void chains(int n, int d, Moduli& prefix, std::vector<Moduli>& out) {
  for (int m = 2; m <= n; ++m) {
    if (n % m != 0 || m % d != 0) continue;
    prefix.push_back(m);
    if (m == n) {
      out.push_back(prefix);
    } else {
      chains(n / m, m, prefix, out);
    }
    prefix.pop_back();
  }
}

}  // namespace

std::filesystem::path sourceDir() {
  return VANDRIC_SOURCE_DIR;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string censusHeader() {
  std::string header =
      "order\tmoduli\ttotal\tD*(G)\tD(G)\tK*(G)\tlargest cross number\tsmallest cross "
      "number\tk(G)";
  for (int l = 1; l <= kLengthColumns; ++l) header += "\tlength " + std::to_string(l);
  return header;
}

CensusTable readCensusTable(const std::filesystem::path& path) {
  const std::string text = readText(path);
  if (text.empty() || text.back() != '\n') {
    throw std::runtime_error(path.string() + " does not end with a whole line");
  }
  std::vector<std::string> lines = split(text.substr(0, text.size() - 1), '\n');
  CensusTable table;
  table.header = lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::vector<std::string> f = split(line, '\t');
    if (f.size() != 9 + static_cast<std::size_t>(kLengthColumns)) {
      throw std::runtime_error("row of " + std::to_string(f.size()) + " fields: " + line);
    }
    CensusRow row;
    row.line = line;
    row.order = static_cast<int>(parseCount(f[0], line));
    for (const std::string& m : split(f[1], ' ')) {
      row.moduli.push_back(static_cast<int>(parseCount(m, line)));
    }
    row.total = parseCount(f[2], line);
    row.davenportLower = static_cast<int>(parseCount(f[3], line));
    row.davenport = static_cast<int>(parseCount(f[4], line));
    row.conjecturedLargestCross = f[5];
    row.largestCross = f[6];
    row.smallestCross = f[7];
    row.littleCross = f[8];
    for (int l = 1; l <= kLengthColumns; ++l) row.byLength.push_back(parseCount(f[8 + l], line));
    table.rows.push_back(std::move(row));
  }
  return table;
}

CensusTable committedCensusTable() {
  return readCensusTable(sourceDir() / "data" / "abelian_atoms_by_length.tsv");
}

std::vector<Moduli> abelianGroups(int maxOrder) {
  std::vector<Moduli> groups{{1}};
  for (int n = 2; n <= maxOrder; ++n) {
    std::vector<Moduli> ofOrder;
    Moduli prefix;
    chains(n, 1, prefix, ofOrder);
    std::sort(ofOrder.begin(), ofOrder.end());
    groups.insert(groups.end(), ofOrder.begin(), ofOrder.end());
  }
  return groups;
}

std::string groupName(const Moduli& moduli) {
  std::string name;
  for (std::size_t i = 0; i < moduli.size();) {
    std::size_t j = i;
    while (j < moduli.size() && moduli[j] == moduli[i]) ++j;
    if (!name.empty()) name += "+";
    name += "Z_" + std::to_string(moduli[i]);
    if (j - i > 1) name += "^" + std::to_string(j - i);
    i = j;
  }
  return name;
}

std::string moduliText(const Moduli& moduli) {
  std::string text;
  for (int m : moduli) text += (text.empty() ? "" : " ") + std::to_string(m);
  return text;
}

int groupOrder(const Moduli& moduli) {
  return std::accumulate(moduli.begin(), moduli.end(), 1, std::multiplies<>());
}

int exponent(const Moduli& moduli) {
  return moduli.back();
}

int davenportLowerBound(const Moduli& moduli) {
  int d = 1;
  for (int m : moduli) d += m - 1;
  return d;
}

bool isPGroup(const Moduli& moduli) {
  int n = groupOrder(moduli);
  if (n == 1) return true;
  int p = 2;
  while (n % p != 0) ++p;
  while (n % p == 0) n /= p;
  return n == 1;
}

Fraction reduced(std::int64_t num, std::int64_t den) {
  const std::int64_t g = std::gcd(num, den);
  return {num / g, den / g};
}

Fraction operator+(Fraction a, Fraction b) {
  return reduced(a.num * b.den + b.num * a.den, a.den * b.den);
}

Fraction operator-(Fraction a, Fraction b) {
  return reduced(a.num * b.den - b.num * a.den, a.den * b.den);
}

bool operator==(Fraction a, Fraction b) {
  return a.num * b.den == b.num * a.den;
}

std::string fractionText(Fraction f) {
  f = reduced(f.num, f.den);
  if (f.den == 1) return std::to_string(f.num);
  return std::to_string(f.num) + "/" + std::to_string(f.den);
}

Fraction parseFraction(const std::string& text) {
  const std::size_t slash = text.find('/');
  const std::string line = "fraction " + text;
  if (slash == std::string::npos) return {static_cast<std::int64_t>(parseCount(text, line)), 1};
  return {static_cast<std::int64_t>(parseCount(text.substr(0, slash), line)),
          static_cast<std::int64_t>(parseCount(text.substr(slash + 1), line))};
}

Fraction conjecturedLargestCross(const Moduli& moduli) {
  Fraction k = reduced(1, exponent(moduli));
  for (int m : moduli) {
    for (int p = 2; m > 1; ++p) {
      int q = 1;
      while (m % p == 0) {
        m /= p;
        q *= p;
      }
      if (q > 1) k = k + reduced(q - 1, q);
    }
  }
  return k;
}

bool censusInProgress() {
  return readText(sourceDir() / "README.md").find("The census is in progress") != std::string::npos;
}

}  // namespace vandric::census
