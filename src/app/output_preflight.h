#pragma once

#include <string>
#include <vector>

namespace vandric {

class Settings;

// One file that a run writes, as its messages name it.
struct OutputFile {
  const char* what;  // "sequence file", "statistics file", ...
  std::string name;  // as the command line, or the default, gives it
  // Written whole into a temporary file beside it and renamed over it (see
  // writeFileAtomically), rather than opened where it stands.
  bool replaced = false;
};

// The files the run will write, in the order it writes them: the sequence
// file (unless "/OFX"), the checkpoint, the statistics file, the plot and the
// JSON file; an empty name stands for none.
std::vector<OutputFile> outputFiles(const Settings& settings, const std::string& checkpointFile,
                                    const std::string& plotFile, const std::string& jsonFile);

// Raises CommandLineException when two of the files are one: the same name
// in the same directory however it is spelled, or one existing file reached
// by two names (links included). Each would overwrite the other.
void refuseSharedFiles(const std::vector<OutputFile>& files);

// Raises RunException, with the message that a failure to write it gives
// after the search, for the first file that cannot be made where its name
// puts it, so that no search is done for output that would be lost. Nothing
// is created, truncated or left behind: an existing file keeps its content
// until the run writes it, as a run that fails midway would leave it.
void requireCreatable(const std::vector<OutputFile>& files);

}  // namespace vandric
