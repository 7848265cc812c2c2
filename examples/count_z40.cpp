// Counts the atoms of Z_40 through the installed library, by length, and
// reads the first few of them back as their terms.
#include <cstdint>
#include <iostream>
#include <vector>

#include <vandric/vandric.h>

int main() {
  try {
    const vandric::AbelianGroup group({40});
    const vandric::Counts counts = vandric::count(group);
    std::cout << "Z_40: " << counts.atoms << " atoms, the longest of length "
              << counts.longestAtomFound.value_or(0) << "\n";
    for (const auto& [length, atoms] : counts.atomsByLength)
      std::cout << "  length " << length << ": " << atoms << "\n";

    std::int64_t seen = 0;
    std::vector<std::int32_t> terms;
    vandric::visitAtoms(group, {}, [&](std::string_view line) {
      vandric::readAtomLine(line, group.moduli().size(), terms);
      std::cout << "  atom " << ++seen << ":";
      for (std::int32_t t : terms) std::cout << " " << t;
      std::cout << "\n";
      return seen < 3;
    });
    return counts.atoms > 0 ? 0 : 1;
  } catch (const vandric::Error& e) {
    std::cerr << "vandric: " << e.what() << "\n";
    return 1;
  }
}
