#include "app/output_preflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/exception.h"
#include "config/settings.h"

namespace vandric {

namespace {

// What a name will be once the run writes it: an existing file is its
// device and inode, whatever name reaches it; a file not made yet is its
// name in its directory, the directory again by device and inode; where
// even the directory is missing (the run then fails before it writes), the
// name made absolute and without "." or "..". Only files count: outputs that
// share a device or a pipe ("/dev/null", "/dev/stdout") follow one another
// there and lose nothing, so an existing name of anything else has no key.
struct FileKey {
  enum class Kind { None, File, InDirectory, Path } kind = Kind::None;
  dev_t device = 0;
  ino_t inode = 0;
  std::string text;
  bool sameFileAs(const FileKey& other) const {
    return kind != Kind::None && kind == other.kind && device == other.device &&
           inode == other.inode && text == other.text;
  }
};

FileKey keyOf(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0)
    return S_ISREG(st.st_mode) ? FileKey{FileKey::Kind::File, st.st_dev, st.st_ino, ""} : FileKey{};
  const std::filesystem::path path(name);
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  if (::stat(directory.c_str(), &st) == 0)
    return {FileKey::Kind::InDirectory, st.st_dev, st.st_ino, path.filename().string()};
  std::error_code ignored;
  return {FileKey::Kind::Path, 0, 0,
          std::filesystem::absolute(path, ignored).lexically_normal().string()};
}

std::string quotedName(const std::string& name) {
  return "\"" + name + "\"";
}

// Why no file can be made under `name`, or empty: made and removed again at
// once. A name that exists meanwhile (or a link to a file not there yet) is
// left to the writing itself to judge.
std::string creationProblem(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? "" : std::strerror(errno);
  ::unlink(name.c_str());
  ::close(fd);
  return "";
}

// Why the file cannot be written as the run will write it, or empty.
std::string writeProblem(const OutputFile& file) {
  struct stat st {};
  const bool exists = ::stat(file.name.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  // A replaced file needs only room beside it; its own mode does not matter.
  if (file.replaced) return creationProblem(file.name + ".tmp." + std::to_string(::getpid()));
  if (!exists) return creationProblem(file.name);
  // Only a regular file is opened to see: a FIFO opened and closed again
  // would tell its reader that the output had ended. Opened without
  // truncating, it keeps what it holds until the run writes it.
  if (!S_ISREG(st.st_mode)) return "";
  const int fd = ::open(file.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "";
}

}  // namespace

std::vector<OutputFile> outputFiles(const Settings& settings, const std::string& checkpointFile,
                                    const std::string& plotFile, const std::string& jsonFile) {
  std::vector<OutputFile> files;
  if (settings.sequenceOutput)
    files.push_back({.what = "sequence file", .name = settings.sequenceFileName()});
  if (!checkpointFile.empty())
    files.push_back({.what = "checkpoint file", .name = checkpointFile, .replaced = true});
  files.push_back({.what = "statistics file", .name = settings.statsFileName()});
  if (!plotFile.empty()) files.push_back({.what = "plot file", .name = plotFile, .replaced = true});
  if (!jsonFile.empty()) files.push_back({.what = "JSON file", .name = jsonFile, .replaced = true});
  return files;
}

void refuseSharedFiles(const std::vector<OutputFile>& files) {
  std::vector<FileKey> keys;
  for (const OutputFile& file : files) keys.push_back(keyOf(file.name));
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (!keys[i].sameFileAs(keys[j])) continue;
      const OutputFile& a = files[i];
      const OutputFile& b = files[j];
      const std::string names = a.name == b.name ? std::string("The ") + a.what + " and the " +
                                                       b.what + " are both " + quotedName(a.name)
                                                 : std::string("The ") + a.what + " " +
                                                       quotedName(a.name) + " and the " + b.what +
                                                       " " + quotedName(b.name) + " are one file";
      throw CommandLineException(names + "; each output needs a file of its own.");
    }
}

void requireCreatable(const std::vector<OutputFile>& files) {
  for (const OutputFile& file : files) {
    const std::string problem = writeProblem(file);
    if (problem.empty()) continue;
    throw RunException(std::string(file.replaced ? "Cannot write " : "Cannot open ") + file.what +
                       " " + quotedName(file.name) + ": " + problem);
  }
}

}  // namespace vandric
