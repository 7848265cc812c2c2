#include "app/progress_log.h"

#include <cinttypes>
#include <cstdlib>

namespace vandric {

ProgressLog::ProgressLog(bool wanted) {
  const char* name = wanted ? std::getenv("VANDRIC_PROGRESS_LOG") : nullptr;
  if (name != nullptr && *name != '\0') file_.reset(std::fopen(name, "w"));
}

void ProgressLog::note(const ProgressFigures& f) {
  if (!file_) return;
  std::fprintf(file_.get(), "%.3f %" PRIu64 " %.6f\n", f.seconds, f.nodes, f.done);
}

void ProgressLog::end(double seconds, std::uint64_t nodes) {
  if (!file_) return;
  std::fprintf(file_.get(), "end %.3f %" PRIu64 "\n", seconds, nodes);
  std::fflush(file_.get());
}

}  // namespace vandric
