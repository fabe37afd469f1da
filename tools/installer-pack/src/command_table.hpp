#pragma once
// installer-pack's commands, one row each: the options the command takes,
// its help and the function that runs it. The usage and every command's
// help are made from these rows.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_arguments.hpp"

namespace velmor::pack {

struct CommandSpec {
  std::string_view name;
  std::string_view summary;  // its line in the usage
  // What the command takes: empty for nothing positional, else exactly one
  // of this ("directory" makes "manifest takes one directory").
  std::string_view operand;
  // The help up to the list of options: its usage line and what it does.
  std::string_view synopsis;
  // In the order the help lists them; one without a description is named
  // by the synopsis.
  std::vector<OptionSpec> options;
  // Runs with the arguments parsed and the operand counted.
  CommandStatus (*run)(const Arguments& a);
};

std::span<const CommandSpec> command_table();
// Nothing for a name that is no command.
const CommandSpec* find_command(std::string_view name);

std::string usage_text();
// The synopsis, then a line for each option with a description.
std::string help_text(const CommandSpec& command);

}  // namespace velmor::pack
