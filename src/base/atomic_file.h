#pragma once

#include <string>

namespace vandric {

// Writes `text` to `path` so that the file is either absent (or as it was)
// or complete: into a temporary file beside it, flushed to disk, then
// renamed into place, and the directory flushed too. Returns the empty text, or what went wrong.
std::string writeFileAtomically(const std::string& path, const std::string& text);

}  // namespace vandric
