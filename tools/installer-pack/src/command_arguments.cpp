/*
 * Splits a command's arguments into positional ones and values stored under their option's name,
 * then hands them out as text, paths or numbers. parse() does the matching against the command's
 * option list; the accessors afterwards only look names up, so an option that was not given yields
 * nothing, the fallback or a usage error, depending on the accessor. Single-value accessors go
 * through last(), while texts() and paths() return the whole list.
 */
#include "command_arguments.hpp"

#include <algorithm>

namespace velmor::pack {

namespace {

namespace fs = std::filesystem;

CommandResult<std::string> converted(std::string_view option, const base::OsString& value) {
  auto text = base::os_to_utf8(value);
  if (!text) {
    return usage_error("option " + std::string(option) + " is not valid Unicode: " + base::os_to_utf8_lossy(value));
  }
  return std::move(*text);
}

}  // namespace

CommandResult<Arguments> Arguments::parse(std::span<const base::OsString> args, std::span<const OptionSpec> options) {
  Arguments a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto arg = base::os_to_utf8_lossy(args[i]);
    // Options are recognised from the lossy text, but what gets stored is the untouched system
    // string.
    if (!arg.starts_with("-") || arg == "-") {
      a.positional_.push_back(args[i]);
      continue;
    }
    // "--name=value" and "--name value" alike; a short option only apart.
    // Split as the system passed it, so that a path keeps its bytes.
    const auto equals = arg.starts_with("--") ? args[i].find(base::OsString::value_type('=')) : base::OsString::npos;
    // Only the first "=" splits: "--url=a?b=c" gives --url and "a?b=c". "-o=x" is looked up whole
    // and is therefore unknown.
    const bool joined = equals != base::OsString::npos;
    const auto name = joined ? base::os_to_utf8_lossy(args[i].substr(0, equals)) : arg;
    const auto option =
        std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return o.name == name; });
    if (option == options.end()) return usage_error("unknown option " + arg);
    // The entry is created even for a flag, whose empty list is what has() finds.
    auto& values = a.given_[name];
    if (option->arity == Arity::Flag) {
      if (joined) return usage_error("option " + name + " takes no value");
      continue;
    }
    if (option->arity != Arity::Repeated) values.clear();
    if (joined) {
      values.push_back(args[i].substr(equals + 1));
      continue;
    }
    // Only OptionalValue consults this. The other arities take the next argument even if it starts
    // with "-", so "-o --stub" stores "--stub" as the output path.
    const bool value_follows = i + 1 < args.size() && !base::os_to_utf8_lossy(args[i + 1]).starts_with("-");
    if (option->arity == Arity::OptionalValue && !value_follows) {
      values.push_back(base::utf8_to_os(option->implied));
      continue;
    }
    if (i + 1 >= args.size()) return usage_error("option " + arg + " needs a value");
    values.push_back(args[++i]);
  }
  return a;
}

// Null both for an option not given and for a flag. The pointer leads into this object and must
// not outlive it.
const base::OsString* Arguments::last(std::string_view option) const {
  const auto it = given_.find(option);
  return it == given_.end() || it->second.empty() ? nullptr : &it->second.back();
}

CommandResult<std::string> Arguments::required_text(std::string_view option) const {
  const auto* value = last(option);
  if (value == nullptr) return usage_error("missing " + std::string(option));
  return converted(option, *value);
}

CommandResult<fs::path> Arguments::required_path(std::string_view option) const {
  const auto* value = last(option);
  if (value == nullptr) return usage_error("missing " + std::string(option));
  return fs::path(*value);
}

CommandResult<std::optional<std::string>> Arguments::text(std::string_view option) const {
  const auto* value = last(option);
  if (value == nullptr) return std::nullopt;
  return converted(option, *value);
}

std::optional<fs::path> Arguments::path(std::string_view option) const {
  const auto* value = last(option);
  if (value == nullptr) return std::nullopt;
  return fs::path(*value);
}

CommandResult<std::vector<std::string>> Arguments::texts(std::string_view option) const {
  std::vector<std::string> out;
  const auto it = given_.find(option);
  if (it == given_.end()) return out;
  for (const auto& value : it->second) {
    auto text = converted(option, value);
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

std::vector<fs::path> Arguments::paths(std::string_view option) const {
  const auto it = given_.find(option);
  if (it == given_.end()) return {};
  return std::vector<fs::path>(it->second.begin(), it->second.end());
}

// The fallback is returned as it is, without being held against min and max.
CommandResult<int> Arguments::number(std::string_view option, int fallback, int min, int max) const {
  const auto* given = last(option);
  if (given == nullptr) return fallback;
  const auto value = base::os_to_utf8_lossy(*given);
  try {
    std::size_t used = 0;
    const int v = std::stoi(value, &used);
    // stoi stops at the first character it cannot use, so the used length must cover the whole
    // text: "12x" uses 2 of 3 characters and is refused.
    if (used == value.size() && v >= min && v <= max) return v;
  } catch (const std::exception&) {
    // Not a number, or out of int's range: refused below like any other.
  }
  return usage_error(std::string(option) + " must be a number from " + std::to_string(min) + " to " +
                     std::to_string(max));
}

}  // namespace velmor::pack
