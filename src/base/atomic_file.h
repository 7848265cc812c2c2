#pragma once

#include <string>

namespace vandric {

// Writes `text` to `path` so that the file is either absent (or as it was)
// or complete: into a temporary file beside it ("PATH.tmp.PID"), flushed to
// disk, then renamed into place, and the directory flushed too. A file
// that is replaced keeps its permission bits. Temporary files of `path`
// left by writers that were killed mid-write (their process is gone) are
// removed first. Returns the empty text, or what went wrong.
std::string writeFileAtomically(const std::string& path, const std::string& text);

// Removes the temporary files "PATH.tmp.PID" beside `path` whose process
// PID no longer exists: those of writes that were killed. Only regular
// files of exactly that name are touched; those of live processes, which
// may be writing them now, are kept.
void removeDeadWritersTemporaries(const std::string& path);

}  // namespace vandric
