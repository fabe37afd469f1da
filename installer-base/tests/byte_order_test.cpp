#include "installer-base/byte_order.hpp"

#include <gtest/gtest.h>

#include <array>

namespace velmor::base {
namespace {

// Distinct bytes, high bits set, at an odd offset: a swapped pair, a sign
// extension or a dropped byte each shows in the value.
TEST(ByteOrder, LoadsAndStoresLittleEndianAtAnyOffset) {
  const std::array<std::uint8_t, 9> bytes = {0x00, 0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6, 0x97, 0x88};
  const std::uint8_t* p = bytes.data() + 1;
  EXPECT_EQ(load_le16(p), 0xE2F1u);
  EXPECT_EQ(load_le32(p), 0xC4D3E2F1u);
  EXPECT_EQ(load_le64(p), 0x8897A6B5C4D3E2F1u);

  const struct {
    std::size_t width;
    std::uint64_t value;
  } cases[] = {{2, 0xE2F1}, {4, 0xC4D3E2F1}, {8, 0x8897A6B5C4D3E2F1}};
  for (const auto& c : cases) {
    std::array<std::uint8_t, 10> out{};
    out.fill(0x5A);
    if (c.width == 2) store_le16(out.data() + 1, static_cast<std::uint16_t>(c.value));
    if (c.width == 4) store_le32(out.data() + 1, static_cast<std::uint32_t>(c.value));
    if (c.width == 8) store_le64(out.data() + 1, c.value);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const bool inside = i >= 1 && i <= c.width;
      EXPECT_EQ(out[i], inside ? bytes[i] : 0x5A) << "width " << c.width << ", byte " << i;
    }
  }
}

}  // namespace
}  // namespace velmor::base
