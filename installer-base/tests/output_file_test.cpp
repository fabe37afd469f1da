#include "installer-base/output_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::base {
namespace {

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What is written is read back through the same open file, which nobody else
// can open meanwhile (on Windows), and which can still be renamed through it.
TEST(OutputFile, AReadableFileIsReadBackThroughItsOwnHandle) {
  test_support::TempDirectory dir("output-file");
  const auto part = dir.path() / "digest.part";
  auto file = OutputFile::create_readable(part);
  ASSERT_TRUE(file) << file.error().text;
  ASSERT_TRUE(file->write(bytes("verified bytes")));
  auto input = file->flush_into_input();
  ASSERT_TRUE(input) << input.error();
#ifdef _WIN32
  EXPECT_FALSE(InputFile::open(part)) << "another opener got in while the file was held";
  EXPECT_FALSE(OutputFile::create(part)) << "another writer got in while the file was held";
#endif
  std::array<std::uint8_t, 32> buffer{};
  auto n = input->read_full(buffer);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buffer.data()), *n), "verified bytes");

  const auto final_path = dir.path() / "digest.bin";
  ASSERT_TRUE(input->rename_to(final_path));
  EXPECT_FALSE(std::filesystem::exists(part));
  ASSERT_TRUE(input->seek(0));
  n = input->read_full(buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 14u);
  EXPECT_EQ(input->length().value(), 14u);

  // Deleted through the handle: gone once it is closed.
  ASSERT_TRUE(input->delete_on_close());
  input = base::fail("closed");
  EXPECT_FALSE(std::filesystem::exists(final_path));
}

// Whether the file was there before or made by the open, what remains is
// exactly what was written: a longer old file loses its tail.
TEST(OutputFile, HoldsExactlyWhatWasWritten) {
  test_support::TempDirectory dir("output-file");
  const struct {
    const char* name;
    std::optional<std::string_view> before;
  } cases[] = {{"new.bin", std::nullopt}, {"longer.bin", "an older and much longer content"}, {"empty.bin", ""}};
  for (const auto& c : cases) {
    const auto path = dir.path() / c.name;
    if (c.before) test_support::write_text(path, std::string(*c.before));
    auto file = OutputFile::create(path);
    ASSERT_TRUE(file) << c.name << ": " << file.error().text;
    ASSERT_TRUE(file->write(bytes("new bytes")));
    ASSERT_TRUE(file->flush_and_close());
    EXPECT_EQ(test_support::read_all(path), "new bytes") << c.name;
  }
}

}  // namespace
}  // namespace velmor::base
