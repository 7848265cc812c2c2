/*
 * Saves a text through a temporary file that takes the target's name only once its bytes are
 * flushed. A failure up to the rename leaves the target as it was; a failed directory flush is
 * reported although the new file is already in place.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vandric {

std::string writeFileAtomically(const std::string& path, const std::string& text) {
  // Beside the target, since rename cannot cross file systems; the process id keeps concurrent
  // processes apart.
  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::strerror(errno);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close and unlink, which may change errno.
      const std::string problem = std::strerror(n < 0 ? errno : ENOSPC);
      ::close(fd);
      ::unlink(temporary.c_str());
      return problem;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string problem = std::strerror(errno);
    ::unlink(temporary.c_str());
    return problem;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string problem = std::strerror(errno);
    ::unlink(temporary.c_str());
    return problem;
  }
  // The rename is on disk only once the directory is: without this, a crash
  // soon after could leave the old file, or none.
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // EINVAL means the file system cannot sync a directory, which is not counted as a failure.
    const bool synced = ::fsync(dir) == 0 || errno == EINVAL;
    const std::string problem = synced ? "" : std::strerror(errno);
    ::close(dir);
    return problem;
  }
  return "";
}

}  // namespace vandric
