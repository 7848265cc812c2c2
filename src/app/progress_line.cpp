#include "app/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace vandric {

namespace {

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string elapsedText(double seconds) {
  // Rounded down, so 59.97 gives "59.9 s" and not "60.0 s" just before the minutes start.
  if (seconds < 60) return formatted("%.1f s", std::floor(seconds * 10) / 10);
  const auto whole = static_cast<long long>(seconds);
  char text[64];
  if (whole < 3600)
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min", whole / 3600, whole / 60 % 60);
  return text;
}

std::string groupedDigits(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: "4215001" gets one at i = 1 (six
    // left) and i = 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// Three significant digits and a decimal prefix: "950", "12.5 k", "183 M".
std::string rateText(double perSecond) {
  static const char* const prefixes[] = {"", " k", " M", " G", " T"};
  std::size_t p = 0;
  // The limit is 999.5 because "%.0f" would round 999.7 to "1000"; divided once more it shows as
  // "1.00 k".
  while (perSecond >= 999.5 && p + 1 < std::size(prefixes)) {
    perSecond /= 1000;
    ++p;
  }
  const char* format = perSecond < 9.995 && p > 0   ? "%.2f"
                       : perSecond < 99.95 && p > 0 ? "%.1f"
                                                    : "%.0f";
  return formatted(format, perSecond) + prefixes[p];
}

// Whole percents, with a tenth below 10 %; never "100 %" while the search
// still runs.
std::string percentText(double done) {
  const double percent = std::clamp(done * 100, 0.0, 99.9);
  if (percent < 10) return formatted("%.1f", std::floor(percent * 10) / 10);
  return formatted("%.0f", std::floor(percent));
}

}  // namespace

std::string progressText(const ProgressFigures& f, std::optional<double> secondsLeft) {
  const double rate = f.seconds > 0 ? static_cast<double>(f.nodes) / f.seconds : 0;
  return "  about " + percentText(f.done) + "% " + (f.resumed ? "of the rest " : "") + "done  " +
         (secondsLeft ? timeLeftText(*secondsLeft) + "  " : "") + elapsedText(f.seconds) + "  " +
         groupedDigits(f.atoms) + " atoms  " + rateText(rate) + " nodes/s";
}

void ProgressLine::show(const ProgressFigures& figures) {
  const std::optional<double> left = timeLeft_.next(figures.seconds, figures.done);
  std::string text = progressText(figures, left);
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && text.size() >= size.ws_col) {
    // A cut that falls just after a blank drops it: the text on show never
    // ends in one, and its clearing covers exactly what is seen.
    text.resize(size.ws_col - 1);
    text.erase(text.find_last_not_of(' ') + 1);
  }
  const std::size_t length = text.size();
  if (length < shown_) text.append(shown_ - length, ' ');
  put("\r" + text);
  shown_ = length;
}

void ProgressLine::clear() {
  if (shown_ == 0) return;
  put("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

void ProgressLine::put(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Standard error gone: the line is only a help, so the run goes on.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace vandric
