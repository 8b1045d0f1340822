// A small JSON reader for the start data's sources: the whole text becomes a
// tree of values. Errors name the source and the byte offset where the text
// stopped being JSON; nesting is limited so that a hostile file cannot
// exhaust the stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavra::startdata {

inline constexpr int kJsonMaxDepth = 64;

class JsonValue {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Kind kind() const noexcept { return kind_; }
  bool IsNull() const noexcept { return kind_ == Kind::Null; }

  // Typed access; a value of another kind raises StartDataError naming `what`.
  double Number(std::string_view what) const;
  const std::string& String(std::string_view what) const;
  const std::vector<JsonValue>& Array(std::string_view what) const;
  // A member of an object, or nullptr when absent (or when this is no object).
  const JsonValue* Find(std::string_view key) const;
  // A member that must be present.
  const JsonValue& At(std::string_view key, std::string_view what) const;

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

// Parses `text`; `source` names it in errors.
JsonValue ParseJson(std::string_view text, const std::string& source);
// Reads and parses a whole file.
JsonValue ReadJsonFile(const std::string& path);

}  // namespace tavra::startdata
