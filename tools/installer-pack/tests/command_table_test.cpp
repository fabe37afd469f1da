// The help a command prints is made from its row of the command table; what
// the row's options do not describe, its synopsis must name. These hold the
// two together, so that help and parser cannot drift apart.
#include "command_table.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>

#include "pack_run.hpp"

namespace velmor::pack {
namespace {

// The options a help text names: "--word" or "-x", wherever they stand
// ("--long[=WINDOWLOG]", "(to -o, else").
std::set<std::string> named_options(std::string text) {
  for (char& c : text) {
    if (std::string_view("[](),;=").find(c) != std::string_view::npos) c = ' ';
  }
  std::set<std::string> named;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    while (!w.empty() && (w.back() == '.' || w.back() == ':')) w.pop_back();
    const bool long_option = w.size() > 2 && w.starts_with("--");
    const bool short_option = w.size() == 2 && w[0] == '-' && std::isalpha(static_cast<unsigned char>(w[1]));
    if (long_option || short_option) named.insert(w);
  }
  return named;
}

TEST(CommandTable, EachHelpNamesExactlyTheOptionsItsCommandTakes) {
  for (const auto& command : command_table()) {
    const auto help = help_text(command);
    std::set<std::string> taken;
    for (const auto& o : command.options) {
      EXPECT_TRUE(taken.insert(std::string(o.name)).second) << command.name << " lists " << o.name << " twice";
    }
    EXPECT_EQ(named_options(help), taken) << command.name << ":\n" << help;
  }
}

// Both ways of asking reach the command's own help, whatever else is given.
TEST(CommandTable, HelpIsPrintedForTheCommandAsked) {
  for (const auto& command : command_table()) {
    const std::string name(command.name);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"help", name}, {"--help", name}, {name, "--help"}, {name, "x", "-h", "--no-such-option"}}) {
      const auto run = testing::run_pack(args);
      EXPECT_EQ(run.code, 0) << name;
      EXPECT_EQ(run.out, help_text(command)) << args[0] << " " << args[1];
      EXPECT_TRUE(run.out.starts_with("usage: installer-pack " + name + " ")) << run.out;
    }
    EXPECT_NE(usage_text().find("\n  " + name + " "), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace velmor::pack
