/*
 * Checks that every environment ends up with its own identity over the shared document, and that
 * loading stops with the right error when the table, the registry key or the resulting values are
 * wrong. The first tests use the built-in table and order; the later ones pass their own table,
 * document or order to load_configurations to reach a single failure or edge case.
 */
#include "installer-presentation/environments.hpp"

#include <gtest/gtest.h>

namespace velmor::presentation {
namespace {

// The part of the registry key that survives applying an identity, up to and including the last
// backslash.
const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

TEST(Environments, ActiveConfigurationIsProduction) {
  auto c = load_active_configuration();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->installer.product_id, "velmor");
  EXPECT_EQ(c->installer.install_directory_name, "Velmor");
  EXPECT_EQ(c->installer.uninstall_registry_key, kUninstall + "velmor");
  EXPECT_EQ(c->profile("default")->display_name, "维尔莫");
}

TEST(Environments, EveryEnvironmentGetsItsOwnIdentity) {
  auto all = load_all_configurations();
  ASSERT_TRUE(all) << all.error();
  // Fatal, because the entries are then taken by position: production first, then pre, then dev.
  ASSERT_EQ(all->size(), 3u);
  const auto& pre = (*all)[1];
  const auto& dev = (*all)[2];
  EXPECT_EQ(pre.installer.uninstall_registry_key, kUninstall + "velmor-pre");
  EXPECT_EQ(dev.installer.uninstall_registry_key, kUninstall + "velmor-dev");
  EXPECT_EQ(dev.installer.install_directory_name, "VelmorDev");
  EXPECT_EQ(dev.installer.user_data_directory_name, "维尔莫-dev");
  EXPECT_EQ(dev.profile("default")->display_name, "维尔莫测试环境(DEV)");
  EXPECT_EQ(pre.profile("default")->display_name, "维尔莫预发环境(PRE)");
  // The suffix goes to every branding profile, not just the default one.
  EXPECT_EQ(pre.profile("lumora")->display_name, "凯拉诺预发环境(PRE)");
  EXPECT_EQ(pre.profile("tarnix")->display_name, "赛洛文预发环境(PRE)");
}

// Takes the key as JSON source, so each backslash must arrive doubled, which makes four in a C++
// literal.
std::string document_with_key(const std::string& key) {
  std::string doc(builtin_configuration_document());
  const std::string old = "SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\velmor";
  // If the old key were not found, replace would throw std::out_of_range, so a changed document
  // cannot slip through unedited.
  doc.replace(doc.find(old), old.size(), key);
  return doc;
}

TEST(Environments, LoadingFailures) {
  const std::string_view order[] = {"pro", "pre", "dev"};
  const std::string table(builtin_identity_table());
  // Holds "pro" and "pre" only. Both load before "dev" is looked up, and the whole call still
  // fails.
  const std::string without_dev =
      R"({"pro":{"productId":"velmor","installDirectoryName":"Velmor","userDataDirectoryName":"v","displayNameSuffix":""},"pre":{"productId":"p","installDirectoryName":"P","userDataDirectoryName":"p","displayNameSuffix":""}})";
  EXPECT_EQ(load_configurations(without_dev, builtin_configuration_document(), order).error(),
            "missing Windows environment identity");
  // Without a backslash there is no parent key to keep, so the identity cannot be applied.
  EXPECT_EQ(load_configurations(table, document_with_key("Uninstall-velmor"), order).error(),
            "invalid uninstall registry key");
  // An empty order is no error here and gives an empty list; load_active_configuration is what
  // turns an empty list into a failure.
  EXPECT_EQ(load_configurations(table, builtin_configuration_document(), {}).value().size(), 0u);
  EXPECT_NE(load_configurations("{\"pro\":{}}", builtin_configuration_document(), order).error().find("missing field"),
            std::string::npos);
}

TEST(Environments, KeyEndingInBackslashGetsTheIdentityAppended) {
  const std::string_view order[] = {"dev"};
  // The last backslash is also the last character, so nothing is cut off and the product id is
  // simply added.
  auto all = load_configurations(builtin_identity_table(), document_with_key("SOFTWARE\\\\Uninstall\\\\"), order);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ((*all)[0].installer.uninstall_registry_key, "SOFTWARE\\Uninstall\\velmor-dev");
}

// Validation sees the environment's values, not the document's.
TEST(Environments, ValidationRunsAfterTheIdentityIsApplied) {
  const std::string_view order[] = {"pro"};
  const std::string bad =
      R"({"pro":{"productId":"velmor","installDirectoryName":"a/b","userDataDirectoryName":"v","displayNameSuffix":""}})";
  // The document's own directory name passes validation, so this error can only come from the
  // "a/b" in the table.
  EXPECT_EQ(load_configurations(bad, builtin_configuration_document(), order).error(),
            "installer configuration contains an invalid field: installer identity");
}

}  // namespace
}  // namespace velmor::presentation
