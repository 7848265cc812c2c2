#pragma once

#include <exception>
#include <string>

namespace vandric {

// Every error the program raises derives from Exception and travels up to the
// program's entry, which is the only place that reports errors. As a
// std::exception it also tells code that knows nothing of this program what
// went wrong: what() and message() give the same text.
class Exception : public std::exception {
 public:
  virtual std::string message() const = 0;
};

// A command-line error. The entry prints its reason followed by the usage
// text, so the user sees what went wrong and how the program is meant to be
// called; the text lives with the options, above this file.
class CommandLineException : public Exception {
 public:
  explicit CommandLineException(std::string why) : reason(std::move(why)) {}
  std::string message() const override { return reason; }
  const char* what() const noexcept override { return reason.c_str(); }

  std::string reason;
};

// A run refused before it starts for what its command line asks, such as a
// checkpoint of another run to resume: the exit status of a command-line
// error, with the reason alone, as the usage text would not help.
class RefusedRunException : public Exception {
 public:
  explicit RefusedRunException(std::string why) : reason(std::move(why)) {}
  std::string message() const override { return reason; }
  const char* what() const noexcept override { return reason.c_str(); }

  std::string reason;
};

// Any other failure: a group that cannot be built, a file that cannot be
// written, memory that ran out. The driver prefixes "An error occured.  Reason: ".
class RunException : public Exception {
 public:
  explicit RunException(std::string what) : text(std::move(what)) {}
  std::string message() const override { return text; }
  const char* what() const noexcept override { return text.c_str(); }

  std::string text;
};

}  // namespace vandric
