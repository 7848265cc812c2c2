#pragma once

// The census table data/abelian_atoms_by_length.tsv as the tests read it, and
// the little arithmetic of the groups that its checks need: the groups of
// each order in invariant-factor form, their names, D*(G) and K*(G). Written
// here from the definitions, apart from the program and from the script that
// makes the table, so that a fault in either shows as a difference.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vandric::census {

// The longest atom of a group of at most 128 elements: D(Z_128) = 128; the
// table has one column per length up to it.
inline constexpr int kLengthColumns = 128;
inline constexpr int kLargestOrder = 128;

using Moduli = std::vector<int>;

struct CensusRow {
  std::string line;  // the row as the file holds it
  int order = 0;
  Moduli moduli;
  std::uint64_t total = 0;
  int davenportLower = 0;               // D*(G)
  int davenport = 0;                    // D(G), the longest atom found
  std::string conjecturedLargestCross;  // K*(G)
  std::string largestCross;
  std::string smallestCross;
  std::string littleCross;              // k(G)
  std::vector<std::uint64_t> byLength;  // [l - 1]: the atoms of length l
};

struct CensusTable {
  std::string header;
  std::vector<CensusRow> rows;
};

std::filesystem::path sourceDir();
std::string readText(const std::filesystem::path& path);

// Throws std::runtime_error naming the line on a row of the wrong shape.
CensusTable readCensusTable(const std::filesystem::path& path);
CensusTable committedCensusTable();

// The header the table must have.
std::string censusHeader();

// Every group of order 1 to maxOrder, m1 | m2 | ... | mk with m1 > 1 (the
// trivial group is {1}), by order and then by the moduli.
std::vector<Moduli> abelianGroups(int maxOrder);

std::string groupName(const Moduli& moduli);   // Z_2^4+Z_6
std::string moduliText(const Moduli& moduli);  // "2 2 2 2 6"
int groupOrder(const Moduli& moduli);
int exponent(const Moduli& moduli);
int davenportLowerBound(const Moduli& moduli);  // 1 + sum (m_i - 1)
bool isPGroup(const Moduli& moduli);

// An exact non-negative fraction, written as the program writes it: "4/3",
// or "2" for an integer.
struct Fraction {
  std::int64_t num = 0;
  std::int64_t den = 1;
};
Fraction reduced(std::int64_t num, std::int64_t den);
Fraction operator+(Fraction a, Fraction b);
Fraction operator-(Fraction a, Fraction b);
bool operator==(Fraction a, Fraction b);
std::string fractionText(Fraction f);
Fraction parseFraction(const std::string& text);

// K*(G) = 1/exp(G) + the sum of (q - 1)/q over the prime-power cyclic
// components Z_q of G.
Fraction conjecturedLargestCross(const Moduli& moduli);

// The README's census section says the census is in progress: the table may
// then lack rows still being computed.
bool censusInProgress();

}  // namespace vandric::census
