#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "cli/option_table.h"
#include "config/settings.h"
#include "group/element.h"
#include "runtime/run_search.h"

namespace vandric {

namespace {

// Both results travel together because a bracketed element may span several arguments, so the
// caller cannot work out the next position itself.
struct ReadElement {
  Element element;
  ArgumentPosition next;
};

// An element given as one integer per invariant factor, reduced into the
// group.
ReadElement readElement(Settings& settings, ArgumentPosition at, ArgumentPosition end,
                        std::string_view name) {
  const BracketList list = readBracketList(at, end, name);
  std::vector<std::string> ignored;
  const std::vector<std::int32_t> integers = readIntegerList(list.text, ',', name, &ignored);
  if (integers.size() != settings.group().moduli().size()) {
    throw CommandLineException("Mismatch in required element and group size!");
  }
  warnIgnored(settings, at->substr(0, name.size()), list, std::move(ignored));
  return ReadElement{settings.group().fromIntegers(integers), list.next};
}

}  // namespace

ArgumentPosition handleForbidOrder(Settings& settings, ArgumentPosition at, ArgumentPosition) {
  if (at->size() == option::forbidOrder.size()) {
    throwParseError(option::forbidOrder, "No order specified.");
  }
  std::vector<std::string> ignored;
  const std::int32_t order = readInteger(*at, option::forbidOrder, &ignored);
  warnIgnored(settings, *at, ignored);
  settings.forbidOrder(order);
  return at + 1;
}

ArgumentPosition handleOrderBound(Settings& settings, ArgumentPosition at, ArgumentPosition end) {
  const BracketList list = readBracketList(at, end, option::orderBound);
  std::vector<std::string> ignored;
  const std::vector<std::int32_t> values =
      readIntegerList(list.text, ',', option::orderBound, &ignored);
  if (values.size() != 2) {
    throwParseError(option::orderBound, "Invalid parameters to argument");
  }
  warnIgnored(settings, option::orderBound, list, std::move(ignored));
  settings.orderBounds[values[0]] = values[1];
  return list.next;
}

ArgumentPosition handleLeadingElement(Settings& settings, ArgumentPosition at,
                                      ArgumentPosition end) {
  // Read under the name of /RE, which is just as long, so the errors name /RE.
  const ReadElement read = readElement(settings, at, end, option::requireElement);
  settings.leadWith(read.element);
  return read.next;
}

ArgumentPosition handleForbidElement(Settings& settings, ArgumentPosition at,
                                     ArgumentPosition end) {
  const ReadElement read = readElement(settings, at, end, option::forbidElement);
  settings.forbidElement(read.element);
  return read.next;
}

ArgumentPosition handleRequireElement(Settings& settings, ArgumentPosition at,
                                      ArgumentPosition end) {
  const ReadElement read = readElement(settings, at, end, option::requireElement);
  // The element belongs to the current group, which is why handleGroup clears this collection when
  // it sets a new one.
  settings.requiredElements.insert(read.element);
  return read.next;
}

namespace {

// Shared by /BL and /BU; the member pointer picks the field to set. The assignment happens only
// after readInteger returns, so a refused number keeps the old bound.
ArgumentPosition handleBound(Settings& settings, ArgumentPosition at, std::string_view name,
                             std::string_view missing, std::int32_t Settings::*field) {
  if (at->size() == name.size()) throwParseError(name, missing);
  std::vector<std::string> ignored;
  settings.*field = readInteger(*at, name, &ignored);
  warnIgnored(settings, *at, ignored);
  return at + 1;
}

}  // namespace

ArgumentPosition handleLowerBound(Settings& settings, ArgumentPosition at, ArgumentPosition) {
  return handleBound(settings, at, option::lowerBound, "No lower bound specified.",
                     &Settings::lowerBound);
}

ArgumentPosition handleUpperBound(Settings& settings, ArgumentPosition at, ArgumentPosition) {
  return handleBound(settings, at, option::upperBound, "No upper bound specified.",
                     &Settings::upperBound);
}

ArgumentPosition handleBlock(Settings& settings, ArgumentPosition at, ArgumentPosition) {
  std::vector<std::string> ignored;
  // A bare "/B" keeps the block size already set and only turns the algorithm on. "/BL5" and
  // "/BU5" do not arrive here, since selectOption prefers their longer names.
  if (at->size() > option::block.size())
    settings.blockSize = readInteger(*at, option::block, &ignored);
  warnIgnored(settings, *at, ignored);
  settings.blockAlgorithm = true;
  return at + 1;
}

ArgumentPosition handleThreads(Settings& settings, ArgumentPosition at, ArgumentPosition) {
  std::int32_t threads = 0;
  std::vector<std::string> ignored;
  if (at->size() > option::threads.size()) threads = readInteger(*at, option::threads, &ignored);
  if (threads < 0) {
    throwParseError(option::threads,
                    quoted(std::to_string(threads)) +
                        " is negative; the thread count must be 0 (every core) or more.");
  }
  warnIgnored(settings, *at, ignored);
  // Far more threads than cores only cost; the search runs on fewer (see
  // searchThreads) and says so, as the user asked for these.
  if (const int used = searchThreads(threads); used < threads) {
    const int cores = availableCores();
    settings.request.warnings.push_back(
        "warning: " + quoted(*at) + ": more than " + std::to_string(threadsPerCore) +
        " threads per core the process may run on (" + std::to_string(cores) +
        (cores == 1 ? " core" : " cores") + "); the search runs on " + std::to_string(used));
  }
  settings.threads = threads;
  return at + 1;
}

}  // namespace vandric
