#include "classes/index_report.h"

#include <sstream>

namespace vandric {

std::map<std::int32_t, std::int64_t> atomsByIndex(const Statistics& statistics) {
  std::map<std::int32_t, std::int64_t> totals;
  for (const auto& [index, byLength] : statistics.indexCounts)
    for (const auto& [length, count] : byLength)
      if (count != 0) totals[index] += count;
  return totals;
}

std::map<std::int32_t, std::map<std::int32_t, std::int64_t>> atomsByLengthAndIndex(
    const Statistics& statistics) {
  std::map<std::int32_t, std::map<std::int32_t, std::int64_t>> byLength;
  for (const auto& [index, lengths] : statistics.indexCounts)
    for (const auto& [length, count] : lengths)
      if (count != 0) byLength[length][index] += count;
  return byLength;
}

std::string indexReport(const Statistics& statistics) {
  auto atoms = [](std::int64_t count) {
    return std::to_string(count) + (count != 1 ? " elements\n" : " element\n");
  };
  std::ostringstream out;
  out << "----------Index Statistics----------\n";
  const std::map<std::int32_t, std::int64_t> totals = atomsByIndex(statistics);
  for (const auto& [index, count] : totals) out << index << '\t' << atoms(count);
  out << totals.size() << (totals.size() != 1 ? " distinct indices.\n" : " distinct index.\n");
  for (const auto& [length, indices] : atomsByLengthAndIndex(statistics))
    for (const auto& [index, count] : indices)
      out << "Length " << length << ", index " << index << '\t' << atoms(count);
  out << '\n';
  return out.str();
}

}  // namespace vandric
