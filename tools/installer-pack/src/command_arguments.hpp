#pragma once
// A command's arguments split by the options it takes, and how a command
// ends when it fails: a usage error (the command's help follows, exit 2) or
// a failure of the work itself (exit 1).

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/os_string.hpp"
#include "installer-base/result.hpp"

namespace velmor::pack {

enum class Arity {
  Flag,           // no value
  Value,          // "--name VALUE" or "--name=VALUE"; given again, the last one counts
  Repeated,       // the same, each time it is given
  OptionalValue,  // as Value, but alone or before another option it means `implied`
};

struct OptionSpec {
  std::string_view name;  // "--version", "-o"
  Arity arity = Arity::Value;
  std::string_view value_name = {};   // shown in the help: "TEXT", "FILE"
  std::string_view description = {};  // empty: the help's own text names it; "\n" between lines
  std::string_view implied = {};      // OptionalValue's value when none is given
};

struct CommandError {
  bool usage = false;
  std::string text;
};
template <class T>
using CommandResult = std::expected<T, CommandError>;
using CommandStatus = CommandResult<void>;

inline std::unexpected<CommandError> usage_error(std::string text) {
  return std::unexpected(CommandError{true, std::move(text)});
}
inline std::unexpected<CommandError> work_failed(std::string text) {
  return std::unexpected(CommandError{false, std::move(text)});
}
inline CommandStatus work_status(base::Status status) {
  if (!status) return work_failed(std::move(status.error()));
  return {};
}

// Values stay as the system passed them: paths are used as they are, and
// only text is converted, which must be valid Unicode.
class Arguments {
 public:
  // A usage error for an option not in `options`, for a value missing at
  // the end and for a flag given "=VALUE"; "-" alone is positional.
  static CommandResult<Arguments> parse(std::span<const base::OsString> args, std::span<const OptionSpec> options);

  const std::vector<base::OsString>& positional() const { return positional_; }
  bool has(std::string_view option) const { return given_.contains(option); }

  CommandResult<std::string> required_text(std::string_view option) const;
  CommandResult<std::filesystem::path> required_path(std::string_view option) const;
  // Nothing when the option was not given.
  CommandResult<std::optional<std::string>> text(std::string_view option) const;
  std::optional<std::filesystem::path> path(std::string_view option) const;
  // Every value of a repeated option, in the order given.
  CommandResult<std::vector<std::string>> texts(std::string_view option) const;
  std::vector<std::filesystem::path> paths(std::string_view option) const;
  // `fallback` when not given; a usage error outside min..max.
  CommandResult<int> number(std::string_view option, int fallback, int min, int max) const;

 private:
  const base::OsString* last(std::string_view option) const;

  std::vector<base::OsString> positional_;
  std::map<std::string, std::vector<base::OsString>, std::less<>> given_;
};

}  // namespace velmor::pack
