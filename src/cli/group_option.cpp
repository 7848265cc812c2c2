#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "cli/option_table.h"
#include "config/settings.h"
#include "group/build_group.h"

namespace vandric {

namespace {

[[noreturn]] void refuseGroup(const std::string& text, std::string_view why) {
  std::string reason = "Error with group specification [" + text + "].  ";
  reason += why;
  throw CommandLineException(std::move(reason));
}

}  // namespace

ArgumentPosition handleGroup(Settings& settings, ArgumentPosition at, ArgumentPosition end) {
  const BracketList list = readBracketList(at, end, option::group);
  std::vector<std::string> ignored;
  const std::vector<std::int32_t> moduli = readIntegerList(list.text, ' ', option::group, &ignored);

  // Moduli below 1 go before the chain test, which divides by each modulus.
  if (std::any_of(moduli.begin(), moduli.end(), [](std::int32_t m) { return m < 1; })) {
    refuseGroup(list.text, groupBuildProblem(moduli));
  }
  for (std::size_t i = 1; i < moduli.size(); ++i) {
    if (moduli[i] % moduli[i - 1] != 0) refuseGroup(list.text, "Program requires m{n} | m{n+1}.");
  }
  // Too large a group is a fault of the command line, refused before the old
  // group is touched. What makeGroup may still raise (memory running out while
  // the store is built) is a run error and travels on as such.
  if (const std::string problem = groupBuildProblem(moduli); !problem.empty()) {
    refuseGroup(list.text, problem);
  }
  settings.makeGroup(moduli);
  warnIgnored(settings, option::group, list, std::move(ignored));
  // Elements of a replaced group must not survive it.
  settings.requiredElements.clear();
  return list.next;
}

}  // namespace vandric
