/*
 * Checks that a buffer with the start of an executable holds an x64 PE32+ image, and works out
 * where its section data ends and where the space before the certificate table ends. Header reads
 * are bounded by the buffer, the certificate table by the length of the whole file. Sums are made
 * in 64 bits, so adding 32-bit header fields cannot wrap.
 */
#include "installer-bundle/pe_image.hpp"

#include <algorithm>

#include "installer-base/byte_order.hpp"

namespace velmor::bundle {

namespace {

std::uint16_t u16(std::span<const std::uint8_t> b, std::uint64_t at) { return base::load_le16(b.data() + at); }
std::uint32_t u32(std::span<const std::uint8_t> b, std::uint64_t at) { return base::load_le32(b.data() + at); }

}  // namespace

base::Result<PeBounds> check_pe_image(std::span<const std::uint8_t> b, std::uint64_t file_length) {
  const std::uint64_t size = b.size();
  if (file_length < 64 || size < 64) return base::fail("installer executable is too small");
  if (b[0] != 'M' || b[1] != 'Z') return base::fail("installer executable has no DOS signature");
  const std::uint64_t h = u32(b, 0x3C);
  // The furthest fixed field read below is the certificate directory entry, eight bytes at h +
  // 168, hence 176.
  if (h + 176 > size) return base::fail("installer PE header has invalid bounds");
  if (b[h] != 'P' || b[h + 1] != 'E' || b[h + 2] != 0 || b[h + 3] != 0 || u16(b, h + 4) != 0x8664) {
    return base::fail("installer executable is not an x64 PE image");
  }
  const std::uint64_t optional_size = u16(b, h + 20);
  // The optional header starts at h + 24, so it must be at least 152 bytes long to contain that
  // entry.
  if (optional_size <= 151) return base::fail("installer PE optional header is truncated");
  if (u16(b, h + 24) != 0x20B) return base::fail("installer executable is not PE32+ x64");

  PeBounds bounds;
  // This directory entry holds a file offset, not a virtual address. The table must end the file
  // exactly: offset 9000 and size 1000 need a file of 10000 bytes and give a region_end of 9000.
  const std::uint64_t table = u32(b, h + 168);
  const std::uint64_t table_size = u32(b, h + 172);
  if (table != 0 && table_size != 0 && table + table_size == file_length) {
    bounds.region_end = table;
  } else if (table == 0 && table_size == 0) {
    bounds.region_end = file_length;
  } else {
    return base::fail("installer certificate table has invalid bounds");
  }

  const std::uint64_t sections = u16(b, h + 6);
  const std::uint64_t section_table = h + optional_size + 24;
  if (section_table + 40 * sections > size) return base::fail("installer PE section table has invalid bounds");
  // Starting from the size of the headers keeps image_end meaningful when no section has raw data.
  bounds.image_end = u32(b, h + 84);
  for (std::uint64_t i = 0; i < sections; ++i) {
    const std::uint64_t s = section_table + 40 * i;
    bounds.image_end = std::max<std::uint64_t>(bounds.image_end, std::uint64_t{u32(b, s + 20)} + u32(b, s + 16));
  }
  if (bounds.image_end > bounds.region_end) return base::fail("installer PE sections exceed the image");
  return bounds;
}

}  // namespace velmor::bundle
