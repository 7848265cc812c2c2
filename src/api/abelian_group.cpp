#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include <vandric/vandric.h>

#include "classes/cross_numbers.h"
#include "group/build_group.h"

namespace vandric {

namespace {

std::string joined(const std::vector<std::int32_t>& moduli) {
  std::string text;
  for (std::size_t i = 0; i < moduli.size(); ++i)
    text += (i == 0 ? "" : " ") + std::to_string(moduli[i]);
  return text;
}

// The refusals of the console program's /G, in its order and its words.
std::string moduliProblem(const std::vector<std::int32_t>& moduli) {
  if (moduli.empty()) return "No moduli given.";
  if (std::any_of(moduli.begin(), moduli.end(), [](std::int32_t m) { return m < 1; }))
    return groupBuildProblem(moduli);
  for (std::size_t i = 1; i < moduli.size(); ++i)
    if (moduli[i] % moduli[i - 1] != 0) return "Program requires m{n} | m{n+1}.";
  return groupBuildProblem(moduli);
}

}  // namespace

std::string version() {
  return VANDRIC_VERSION;
}

AbelianGroup::AbelianGroup(std::vector<std::int32_t> moduli) : moduli_(std::move(moduli)) {
  if (const std::string problem = moduliProblem(moduli_); !problem.empty())
    throw InvalidArgument("Error with group specification [" + joined(moduli_) + "].  " + problem);
  for (std::int32_t m : moduli_) order_ *= m;
}

AbelianGroup AbelianGroup::parse(std::string_view text) {
  std::vector<std::int32_t> moduli;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == ',') {
      ++at;
      continue;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc() || (end != text.data() + text.size() && *end != ' ' && *end != ','))
      throw InvalidArgument("Error with group specification [" + std::string(text) +
                            "].  The moduli must be integers separated by blanks.");
    moduli.push_back(value);
    at = static_cast<std::size_t>(end - text.data());
  }
  return AbelianGroup(std::move(moduli));
}

std::string AbelianGroup::name() const {
  return joined(moduli_);
}

std::vector<Residues> AbelianGroup::elements() const {
  // The engine's index counts the last factor fastest.
  std::vector<Residues> all;
  all.reserve(static_cast<std::size_t>(order_));
  Residues e(moduli_.size(), 0);
  for (std::int64_t i = 0; i < order_; ++i) {
    all.push_back(e);
    for (std::size_t f = moduli_.size(); f-- > 0;) {
      if (++e[f] < moduli_[f]) break;
      e[f] = 0;
    }
  }
  return all;
}

bool AbelianGroup::contains(const Residues& element) const {
  if (element.size() != moduli_.size()) return false;
  for (std::size_t i = 0; i < element.size(); ++i)
    if (element[i] < 0 || element[i] >= moduli_[i]) return false;
  return true;
}

std::string Rational::text() const {
  return fractionText(Fraction{numerator, denominator});
}

void readAtomLine(std::string_view line, std::size_t factors, std::vector<std::int32_t>& residues) {
  residues.clear();
  // Columns after the terms (the classes of /O and /M) follow a tab.
  const std::size_t end = std::min(line.find('\t'), line.size());
  const char* at = line.data();
  const char* stop = line.data() + end;
  std::size_t inTerm = 0;
  while (at < stop) {
    std::int32_t value = 0;
    const auto [next, error] = std::from_chars(at, stop, value);
    if (error != std::errc()) break;
    residues.push_back(value);
    ++inTerm;
    at = next;
    if (at == stop) break;
    if (*at == ',' && inTerm < factors) {
      ++at;
    } else if (inTerm == factors && stop - at >= 3 && at[0] == ' ' && at[1] == '+' &&
               at[2] == ' ') {
      at += 3;
      inTerm = 0;
    } else {
      break;
    }
  }
  if (at != stop || inTerm != factors || factors == 0)
    throw InvalidArgument("Not the line of an atom: \"" + std::string(line) + "\"");
}

}  // namespace vandric
