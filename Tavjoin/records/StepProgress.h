// What a long step of the run reports and asks while it works: a count
// against a total (the detail bar), a free text, and whether the user has
// asked to stop. Every callback may be left empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavra::tavjoin {

// Long loops report every this many items.
inline constexpr std::uint64_t kStepProgressEvery = 10000;

struct StepProgress {
  std::function<void(const std::string& title, std::uint64_t count, std::uint64_t total)> count;
  std::function<void(const std::string& text)> text;
  std::function<bool()> cancelled;

  void Count(const std::string& title, std::uint64_t done, std::uint64_t total) const {
    if (count) count(title, done, total);
  }
  void Text(const std::string& line) const {
    if (text) text(line);
  }
  bool Cancelled() const { return cancelled && cancelled(); }
};

}  // namespace tavra::tavjoin
