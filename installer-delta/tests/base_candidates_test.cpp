#include "installer-delta/base_candidates.hpp"

#include <gtest/gtest.h>

namespace velmor::delta {
namespace {

TEST(NameDistance, CountsEditsOfTheFileNamesOnlyAndIgnoresCase) {
  EXPECT_EQ(name_distance("bin/engine-6.0.2.dll", "lib/ENGINE-6.0.2.DLL"), 0u);
  EXPECT_EQ(name_distance("engine-6.0.2.dll", "engine-6.1.0.dll"), 2u);
  EXPECT_EQ(name_distance("a", ""), 1u);
  EXPECT_EQ(name_distance("kitten", "sitting"), 3u);
}

// A renamed file is patched against the nearest names of its own extension,
// and a file at an existing path only against that file.
TEST(BaseCandidates, SamePathAloneElseNearestNamesOfTheSameExtension) {
  const std::vector<bundle::PayloadFile> base = {
      {"velmor.exe", 1, ""},       {"engine-6.0.2.dll", 1, ""}, {"engine-6.0.2.pdb", 1, ""},
      {"render-6.0.2.dll", 1, ""}, {"Sub/Engine.DLL", 1, ""},   {"README", 1, ""},
  };
  EXPECT_EQ(base_candidates("VELMOR.EXE", base, 3), (std::vector<std::size_t>{0}));
  EXPECT_EQ(base_candidates("engine-6.1.0.dll", base, 2), (std::vector<std::size_t>{1, 4}));
  EXPECT_EQ(base_candidates("engine-6.1.0.dll", base, 5), (std::vector<std::size_t>{1, 4, 3}));
  EXPECT_EQ(base_candidates("LICENSE", base, 3), (std::vector<std::size_t>{5}));
  EXPECT_TRUE(base_candidates("new.sys", base, 3).empty());
}

}  // namespace
}  // namespace velmor::delta
