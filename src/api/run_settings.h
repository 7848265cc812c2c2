#pragma once

#include <exception>
#include <vector>

#include <vandric/vandric.h>

#include "config/settings.h"
#include "runtime/run_search.h"

namespace vandric {

// The settings of the console program's run that the request asks for: the
// group built from its moduli, the elements withheld, required and leading,
// the bounds and the classes; `lines` for a run that writes the sequence
// file. The settings hold nothing the request does not say, so that a run
// through the library and one of the console program with the same options
// are the same search. Throws InvalidArgument for an element that is not the
// group's.
void fillSettings(Settings& settings, const AbelianGroup& group, const Request& request,
                  bool lines);

// The engine's limits for the request: memory, output cap, plain search and
// the stop flag.
SearchLimits searchLimits(const Request& request);

// The checks the console program makes before it searches: a search that
// cannot fit in the memory it may use is refused.
void requireRunFits(const Settings& settings, const Request& request, bool lines);

// The engine's progress report that hands the library's figures on.
ProgressReport progressReport(const Request& request);

// The failure as one of the library's errors; rethrows one that is already
// one of them.
[[noreturn]] void throwAsLibraryError(const std::exception_ptr& failure);

}  // namespace vandric
