#include "api/run_settings.h"

#include <new>
#include <stdexcept>
#include <string>

#include "base/exception.h"
#include "plan/search_memory.h"

namespace vandric {

namespace {

Element elementOf(const Group& group, const Residues& residues) {
  if (residues.size() != group.moduli().size())
    throw InvalidArgument("Mismatch in required element and group size!");
  std::string text;
  for (std::size_t i = 0; i < residues.size(); ++i)
    text += (i == 0 ? "" : ",") + std::to_string(residues[i]);
  for (std::size_t i = 0; i < residues.size(); ++i)
    if (residues[i] < 0 || residues[i] >= group.moduli()[i])
      throw InvalidArgument("The element (" + text + ") is not of the group " + group.name() +
                            ": residue " + std::to_string(residues[i]) + " is not in 0.." +
                            std::to_string(group.moduli()[i] - 1) + ".");
  return group.fromIntegers(residues);
}

}  // namespace

void fillSettings(Settings& settings, const AbelianGroup& group, const Request& request,
                  bool lines) {
  // The forbidden orders come before the group, whose building withholds
  // their elements, as the console program's /FO does to the group it has.
  for (std::int32_t order : request.forbidOrders) settings.forbidOrder(order);
  settings.makeGroup(group.moduli());
  const Group& built = settings.group();
  for (const Residues& e : request.forbid) settings.forbidElement(elementOf(built, e));
  for (const Residues& e : request.leading) settings.leadWith(elementOf(built, e));
  for (const Residues& e : request.require) settings.requiredElements.insert(elementOf(built, e));
  settings.lowerBound = request.minLength;
  settings.upperBound = request.maxLength;
  settings.orderBounds = request.orderBounds;
  settings.orderClassStatistics = request.orderClasses;
  settings.multiplicityClassStatistics = request.multiplicityClasses;
  settings.crossNumbers = request.crossNumbers;
  if (request.threads < 0)
    throw InvalidArgument("The thread count " + std::to_string(request.threads) +
                          " is negative; it must be 0 (every core) or more.");
  settings.threads = request.threads;
  settings.sequenceOutput = lines;
  settings.screenDisplay = false;
  settings.request.plainSearch = request.plainSearch;
}

SearchLimits searchLimits(const Request& request) {
  return SearchLimits{.memory = request.memory,
                      .outputCap = request.outputCap,
                      .plainSearch = request.plainSearch,
                      .stop = request.stop ? &request.stop->flag() : nullptr};
}

void requireRunFits(const Settings& settings, const Request& request, bool lines) {
  try {
    requireSearchFits(searchFootprint(settings.group(), settings, lines), request.memory);
  } catch (const RunException& e) {
    throw OutOfMemory(e.message());
  }
}

ProgressReport progressReport(const Request& request) {
  if (!request.progress) return {};
  return [report = request.progress](const ProgressFigures& figures) {
    report(Progress{.seconds = figures.seconds,
                    .nodes = figures.nodes,
                    .atoms = figures.atoms,
                    .done = figures.done});
  };
}

void throwAsLibraryError(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error&) {
    throw;
  } catch (const CommandLineException& e) {
    throw InvalidArgument(e.message());
  } catch (const RefusedRunException& e) {
    throw InvalidArgument(e.message());
  } catch (const Exception& e) {
    throw Error(e.message());
  } catch (const std::bad_alloc&) {
    throw OutOfMemory("Not enough memory.");
  } catch (const std::length_error&) {
    throw OutOfMemory("Not enough memory.");
  } catch (const std::exception& e) {
    throw Error(e.what());
  }
}

}  // namespace vandric
