/*
 * Reads the checkpoint options out of the raw arguments and writes the command line that resumes a
 * run. checkpointRequest takes the last value of each option, refuses unusable ones and lets the
 * resume file stand in for a checkpoint file not given. resumeCommandLine goes the other way: it
 * drops the arguments with either file prefix and quotes what it keeps.
 */
#include "app/checkpoint_request.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/exception.h"
#include "cli/command_line.h"

namespace vandric {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The value of the last --name=value, or empty.
std::string lastValue(const std::vector<std::string>& arguments, std::string_view prefix,
                      bool& given) {
  std::string value;
  for (const std::string& a : arguments)
    if (startsWith(a, prefix)) {
      value = a.substr(prefix.size());
      // Set for an empty value too, so the caller can refuse an option without a name yet accept
      // its absence.
      given = true;
    }
  return value;
}

std::string shellQuoted(const std::string& word) {
  constexpr std::string_view plain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_.,=:+@%-";
  // An empty word has to become '' or the shell would drop it.
  if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
  std::string quoted = "'";
  // Single quotes allow no escapes inside, so each quote closes the string, adds an escaped quote
  // and reopens it: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

CheckpointRequest checkpointRequest(const std::vector<std::string>& arguments) {
  CheckpointRequest request;
  bool checkpointGiven = false;
  bool resumeGiven = false;
  bool intervalGiven = false;
  request.file = lastValue(arguments, longOption::checkpoint, checkpointGiven);
  request.resumeFile = lastValue(arguments, longOption::resume, resumeGiven);
  const std::string interval = lastValue(arguments, longOption::checkpointInterval, intervalGiven);
  if (checkpointGiven && request.file.empty())
    throw RefusedRunException("--checkpoint= needs the name of the checkpoint file.");
  if (resumeGiven && request.resumeFile.empty())
    throw RefusedRunException("--resume= needs the name of the checkpoint file.");
  // Comes after the checks above, so an explicit but empty checkpoint name is refused, not
  // replaced by the resume file.
  if (request.file.empty()) request.file = request.resumeFile;
  if (intervalGiven) {
    if (request.file.empty())
      throw RefusedRunException("--checkpoint-interval needs --checkpoint=FILE or --resume=FILE.");
    char* end = nullptr;
    const double seconds = std::strtod(interval.c_str(), &end);
    // strtod stops at the first character it cannot use, so 5s leaves `end` short and is refused;
    // inf and nan do parse, and isfinite refuses them.
    if (interval.empty() || end != interval.c_str() + interval.size() || !std::isfinite(seconds) ||
        seconds <= 0 || seconds > 1e9)
      throw RefusedRunException("--checkpoint-interval=" + interval +
                                ": the interval must be a number of seconds above 0.");
    request.intervalSeconds = seconds;
  }
  return request;
}

std::string resumeCommandLine(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& file) {
  std::string line = shellQuoted(program);
  for (const std::string& a : arguments)
    if (!startsWith(a, longOption::checkpoint) && !startsWith(a, longOption::resume))
      line += " " + shellQuoted(a);
  return line + " " + shellQuoted(std::string(longOption::resume) + file);
}

}  // namespace vandric
