#include "installer-app/development_commands.hpp"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

base::Result<DevelopmentCommand> parse(std::vector<std::string> words) {
  std::vector<base::OsString> args;
  for (const auto& w : words) args.push_back(base::utf8_to_os(w));
  return parse_development_command(args);
}

TEST(DevelopmentCommands, Forms) {
  auto snapshot = parse({"snapshot", "setup", "custom", "default", "out/dir/custom.png"});
  ASSERT_TRUE(snapshot) << snapshot.error();
  const auto& page = std::get<PageCommand>(*snapshot);
  EXPECT_EQ(page.page, AnyPage(renderer::Page::Custom));
  EXPECT_EQ(page.skin, "default");
  EXPECT_EQ(page.output, "out/dir/custom.png");

  // An uninstall page takes no skin word, and preview takes no output path, so the output stays
  // empty.
  auto preview = parse({"preview", "uninstall", "complete"});
  ASSERT_TRUE(preview);
  EXPECT_EQ(std::get<PageCommand>(*preview).page, AnyPage(renderer::UninstallPage::Complete));
  EXPECT_FALSE(std::get<PageCommand>(*preview).output);

  EXPECT_TRUE(std::get<InteractiveCommand>(parse({"interactive", "setup", "lumora"}).value()).setup);
  EXPECT_FALSE(std::get<InteractiveCommand>(parse({"interactive", "uninstall"}).value()).setup);
  auto directory = parse({"install-directory", "payload", "manifest.json", "--install-dir", "C:\\Velmor"});
  ASSERT_TRUE(directory);
  // Four words follow the command; the two paths are not counted as options, which leaves the flag
  // and its value.
  EXPECT_EQ(std::get<PayloadDirectoryCommand>(*directory).options.size(), 2u);
  // The skin is the scene's to check.
  EXPECT_TRUE(parse({"preview", "setup", "welcome", "purple"}));
}

TEST(DevelopmentCommands, Refusals) {
  const std::string usage(kDevelopmentUsage);
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 3);
  EXPECT_FALSE(usage.ends_with('\n'));
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"snapshot", "setup", "custom", "default"},
           {"preview", "setup", "custom", "default", "out.png"},
           {"snapshot", "uninstall", "confirm"},
           {"preview", "other", "confirm"},
           {"interactive", "setup"},
           {"interactive", "uninstall", "x"},
       }) {
    EXPECT_EQ(parse(words).error(), usage) << words.size();
  }
  EXPECT_EQ(parse({"preview", "setup", "finish", "default"}).error(), "unknown setup page: finish");
  EXPECT_EQ(parse({"snapshot", "uninstall", "welcome", "x.png"}).error(), "unknown uninstall page: welcome");
  EXPECT_EQ(parse({"install-ui", "payload"}).error(),
            "usage: installer-app install-ui <payload-root> <manifest.json> --install-dir <absolute-path> "
            "[installer options]");
}

TEST(DevelopmentCommands, PayloadDirectoriesNeedAnInstallDirectory) {
  const struct {
    std::vector<std::string> words;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"install-ui", "payload", "manifest.json"}, "install-ui requires --install-dir"},
      {{"install-directory", "payload", "manifest.json", "--silent"}, "install-directory requires --install-dir"},
      {{"install-ui", "payload", "manifest.json", "--install-dir"}, "参数 --install-dir 缺少值"},
      {{"install-ui", "payload", "manifest.json", "--install-dir", "C:\\Velmor"}, ""},
  };
  for (const auto& k : cases) {
    auto command = parse(k.words);
    // Parsing must succeed for every row, even for the flag without a value; the expected error
    // belongs to the second stage.
    ASSERT_TRUE(command) << k.error;
    auto options = payload_directory_options(std::get<PayloadDirectoryCommand>(*command));
    if (k.error.empty()) {
      ASSERT_TRUE(options);
      EXPECT_EQ(options->install_directory, std::filesystem::path("C:\\Velmor"));
    } else {
      ASSERT_FALSE(options) << k.error;
      EXPECT_EQ(options.error(), k.error);
    }
  }
}

}  // namespace
}  // namespace velmor::app
