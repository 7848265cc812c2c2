#pragma once

#include <vandric/vandric.h>

#include "classes/statistics.h"
#include "config/settings.h"

namespace vandric {

// The numbers of the report of a run that ended, in the JSON document's
// terms; the run's threads and time are the caller's to set. One copy for
// a count and for the run behind an atom stream, so that the two tell the
// same numbers.
Counts countsOf(const Settings& settings, const Statistics& statistics);

}  // namespace vandric
