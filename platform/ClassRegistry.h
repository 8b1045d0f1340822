// A registry of classes by name: each name maps to a factory of a common base
// type, so a class chosen at run time (a projection model, say) can be created
// from its name. Names are matched without regard to ASCII case.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace tavra::platform {

// The registry's one error type: an unknown name, or a name taken by another class.
class ClassRegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Strict weak order on names, ignoring ASCII case.
struct NameLessNoCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

namespace detail {
[[noreturn]] void ThrowUnknownClass(std::string_view name);
[[noreturn]] void ThrowNameTaken(std::string_view name);
}  // namespace detail

template <typename Base>
class ClassRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Base>()>;

  // Registers `factory` under `name`. Registering the same class (same `type`)
  // again under its name does nothing; a different class under a taken name
  // raises ClassRegistryError.
  void Register(std::string_view name, std::type_index type, Factory factory) {
    const auto it = entries_.find(name);
    if (it != entries_.end()) {
      if (it->second.type == type) return;
      detail::ThrowNameTaken(name);
    }
    entries_.emplace(std::string(name), Entry{type, std::move(factory)});
  }

  // Registers the default-constructible class Derived under `name`.
  template <typename Derived>
  void Register(std::string_view name) {
    Register(name, std::type_index(typeid(Derived)), [] { return std::unique_ptr<Base>(std::make_unique<Derived>()); });
  }

  bool Contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

  // A new object of the class registered under `name`; ClassRegistryError when
  // no class has that name.
  std::unique_ptr<Base> Create(std::string_view name) const {
    const auto it = entries_.find(name);
    if (it == entries_.end()) detail::ThrowUnknownClass(name);
    return it->second.factory();
  }

  // The registered names, in case-insensitive order, as they were registered.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& [name, entry] : entries_) names.push_back(name);
    return names;
  }

  std::size_t Size() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    std::type_index type;
    Factory factory;
  };
  std::map<std::string, Entry, NameLessNoCase> entries_;
};

}  // namespace tavra::platform
