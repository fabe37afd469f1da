/*
 * Turns the program's arguments, without the program name, into an exit code: 0 for success or
 * help, 1 when a command's work fails, 2 for wrong usage. Requests for help and the version are
 * answered first; otherwise the first word picks a row of the command table, and run_command()
 * parses the rest, checks the operand count and calls the row's function.
 */
#include "installer-pack/command_line.hpp"

#include <iostream>
#include <span>
#include <string>

#include "command_table.hpp"
#include "installer-base/os_string.hpp"

namespace velmor::pack {

namespace {

bool asks_for_help(std::string_view word) { return word == "--help" || word == "-h"; }

CommandStatus run_command(const CommandSpec& command, std::span<const base::OsString> args) {
  auto parsed = Arguments::parse(args, command.options);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const auto count = parsed->positional().size();
  if (command.operand.empty() && count != 0) {
    return usage_error(std::string(command.name) + " takes no positional arguments");
  }
  if (!command.operand.empty() && count != 1) {
    return usage_error(std::string(command.name) + " takes one " + std::string(command.operand));
  }
  return command.run(*parsed);
}

}  // namespace

int run_command_line(std::vector<base::OsString> args) {
  const auto word = [&](std::size_t i) { return base::os_to_utf8_lossy(args[i]); };
  // The emptiness test must stay first, as word(0) reads args[0].
  if (args.empty() || asks_for_help(word(0)) || word(0) == "help") {
    if (args.size() >= 2) {
      // "help bundle" shows that command's help; an unknown name falls through to the general
      // usage and still exits with 0.
      if (const auto* command = find_command(word(1))) {
        std::cout << help_text(*command);
        return 0;
      }
    }
    std::cout << usage_text();
    return args.empty() ? 2 : 0;
  }
  // Only when it stands alone: after a command, --version is looked up among that command's
  // options.
  if (args.size() == 1 && word(0) == "--version") {
    std::cout << "installer-pack " << VELMOR_PACK_VERSION << "\n";
    return 0;
  }
  const auto* command = find_command(word(0));
  if (command == nullptr) {
    std::cerr << "installer-pack: unknown command " << word(0) << "\n" << usage_text();
    return 2;
  }
  // A view into args, which lives until the command has finished.
  const auto rest = std::span(args).subspan(1);
  for (const auto& arg : rest) {
    // Even where it would be an option's value: help never runs anything.
    if (asks_for_help(base::os_to_utf8_lossy(arg))) {
      std::cout << help_text(*command);
      return 0;
    }
  }
  const auto status = run_command(*command, rest);
  if (status) return 0;
  if (status.error().usage) {
    std::cerr << "installer-pack " << command->name << ": " << status.error().text << "\n" << help_text(*command);
    return 2;
  }
  std::cerr << "installer-pack: error: " << status.error().text << "\n";
  return 1;
}

}  // namespace velmor::pack
