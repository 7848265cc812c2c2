#pragma once

// A file system of a few kilobytes or megabytes, for runs whose disk fills.

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace vandric::e2e {

// A tmpfs of `size` ("64k", "2m") mounted on a scratch directory. Mounting
// needs a privilege that a test run may lack; problem() then says why it
// failed.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& size) {
    const std::string options = "size=" + size;
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      problem_ = std::strerror(errno);
  }
  // Detached even while something still holds it, so that the directory
  // under it can go.
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  const std::string& problem() const { return problem_; }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  ScratchDir dir_;
  bool mounted_ = false;
  std::string problem_;
};

}  // namespace vandric::e2e
