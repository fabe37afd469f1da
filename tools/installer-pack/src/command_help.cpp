/*
 * Builds the help texts as strings from the command table; printing is left to the caller.
 * usage_text() gives a line per command, and help_text() gives one command's synopsis followed by
 * its described options, both aligned through padded().
 */
#include <string>

#include "command_table.hpp"

namespace velmor::pack {

namespace {

// Where the commands' summaries and the options' descriptions begin.
constexpr std::size_t kSummaryColumn = 18;
constexpr std::size_t kDescriptionColumn = 24;

// Text already at the width or beyond comes back uncut, so the columns rely on short names.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string shown_option(const OptionSpec& o) {
  std::string shown(o.name);
  if (o.arity == Arity::OptionalValue) return shown + "[=" + std::string(o.value_name) + "]";
  if (!o.value_name.empty()) shown += " " + std::string(o.value_name);
  return shown;
}

std::string option_line(const OptionSpec& o) {
  // Padded one column short, then a fixed space, so a name that overruns still stands apart from
  // its description. "  --publisher-keys FILE" takes exactly 23 characters, and the space makes
  // 24.
  std::string out = padded("  " + shown_option(o), kDescriptionColumn - 1) + " ";
  for (std::size_t at = 0;;) {
    const auto end = o.description.find('\n', at);
    // On the last line end is npos, and substr clamps the huge count to what is left.
    out += std::string(o.description.substr(at, end - at)) + "\n";
    if (end == std::string_view::npos) return out;
    out.append(kDescriptionColumn, ' ');
    at = end + 1;
  }
}

}  // namespace

std::string usage_text() {
  std::string out = "usage: installer-pack COMMAND [OPTIONS]\n\ncommands:\n";
  for (const auto& c : command_table()) {
    out += padded("  " + std::string(c.name), kSummaryColumn) + std::string(c.summary) + "\n";
  }
  return out +
         "\ninstaller-pack COMMAND --help shows the options of a command; installer-pack --version\n"
         "prints the tool's version.\n";
}

std::string help_text(const CommandSpec& command) {
  std::string out(command.synopsis);
  for (const auto& o : command.options) {
    if (!o.description.empty()) out += option_line(o);
  }
  return out;
}

}  // namespace velmor::pack
