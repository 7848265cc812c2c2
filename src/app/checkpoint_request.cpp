#include "app/checkpoint_request.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/exception.h"
#include "cli/option_table.h"
#include "config/run_request.h"

namespace vandric {

namespace {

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

CheckpointRequest checkpointRequest(const RunRequest& asked) {
  CheckpointRequest request{
      .file = asked.checkpointFile.empty() ? asked.resumeFile : asked.checkpointFile,
      .resumeFile = asked.resumeFile};
  const std::string& interval = asked.checkpointInterval;
  if (!interval.empty()) {
    if (request.file.empty())
      throw RefusedRunException("--checkpoint-interval needs --checkpoint=FILE or --resume=FILE.");
    char* end = nullptr;
    const double seconds = std::strtod(interval.c_str(), &end);
    if (end != interval.c_str() + interval.size() || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > 1e9)
      throw RefusedRunException("--checkpoint-interval=" + interval +
                                ": the interval must be a number of seconds above 0.");
    request.intervalSeconds = seconds;
  }
  return request;
}

std::string resumeCommandLine(const std::string& program, const std::vector<std::string>& arguments,
                              const RunRequest& request, const std::string& file) {
  std::vector<bool> left(arguments.size(), false);
  for (const OptionSpan& span : request.options)
    if (span.name == option::checkpoint || span.name == option::resume)
      std::fill_n(left.begin() + static_cast<std::ptrdiff_t>(span.first), span.count, true);
  std::string line = shellQuoted(program);
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (!left[i]) line += " " + shellQuoted(arguments[i]);
  return line + " " + shellQuoted(std::string(option::resume) + "=" + file);
}

}  // namespace vandric
