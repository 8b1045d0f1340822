// A program's options as one table: each option's name, the words that follow
// it, where the usage text shows it, what it needs when its words are missing
// or wrong, and what it sets. One reader walks the table and one writer makes
// the usage lines from it, so that an option is described once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavra::platform {

// Where the usage text shows an option.
enum class TUsagePlace : std::uint8_t {
  Next,     // after the option before, on its line
  NewLine,  // at the start of a line of its own
  Inside,   // inside the brackets of the option before: "[--a [--b]]"
  Or,       // in the brackets of the option before, as its alternative: "[--a | --b]"
};

template <typename Options>
struct TOption {
  std::string_view Name;
  int Words;              // how many words follow the name
  const char* Arguments;  // those words as the usage shows them ("" for none)
  TUsagePlace Place;
  const char* Needs;  // the message when its words are missing or wrong
  // Sets what the option asks for from its words; false when they are wrong,
  // a message of its own in `error` then replacing Needs.
  bool (*Set)(Options& o, std::span<const std::string> words, std::string& error);
};

template <typename Member>
struct TOptionsOf;
template <typename T, typename Options>
struct TOptionsOf<T Options::*> {
  using Type = Options;
};

// The simplest setters: the option's one word into `Field`, or `Field` switched on.
template <auto Field>
bool SetWord(typename TOptionsOf<decltype(Field)>::Type& o, std::span<const std::string> words, std::string&) {
  o.*Field = words[0];
  return true;
}
template <auto Field>
bool SetOn(typename TOptionsOf<decltype(Field)>::Type& o, std::span<const std::string>, std::string&) {
  o.*Field = true;
  return true;
}

// The usage lines: `head`, then every option of the table in brackets, a new
// line indented by `indent` spaces.
template <typename Options>
std::string OptionUsage(std::string head, std::span<const TOption<Options>> table, std::size_t indent) {
  for (const TOption<Options>& option : table) {
    std::string part(option.Name);
    if (*option.Arguments) part.append(" ").append(option.Arguments);
    switch (option.Place) {
      case TUsagePlace::Inside:
      case TUsagePlace::Or:
        head.pop_back();
        head.append(option.Place == TUsagePlace::Or ? " | " : " [").append(part);
        head.append(option.Place == TUsagePlace::Or ? "]" : "]]");
        continue;
      case TUsagePlace::NewLine:
        head.append("\n").append(indent, ' ');
        break;
      case TUsagePlace::Next:
        head.append(" ");
        break;
    }
    head.append("[").append(part).append("]");
  }
  return head;
}

// Reads `args`: each option of the table with its words, every other word
// into `positional`. The message of the first option whose words are missing
// or wrong.
template <typename Options>
std::optional<std::string> ReadOptions(std::span<const TOption<Options>> table, const std::vector<std::string>& args,
                                       Options& o, std::vector<std::string>& positional) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto option = std::ranges::find(table, std::string_view(args[i]), &TOption<Options>::Name);
    if (option == table.end()) {
      positional.push_back(args[i]);
      continue;
    }
    const auto words = static_cast<std::size_t>(option->Words);
    if (i + words >= args.size()) return option->Needs;
    std::string error;
    if (!option->Set(o, std::span(args).subspan(i + 1, words), error)) return error.empty() ? option->Needs : error;
    i += words;
  }
  return std::nullopt;
}

}  // namespace tavra::platform
