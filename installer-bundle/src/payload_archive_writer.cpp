/*
 * Builds the byte strings that open an archive payload and precede each entry, with integers
 * little-endian on any host. The manifest is framed by the same header as an ordinary entry and
 * follows the magic and the entry count.
 */
#include "installer-bundle/payload_archive_writer.hpp"

#include "installer-base/byte_order.hpp"
#include "installer-bundle/manifest.hpp"

namespace velmor::bundle {

namespace {

void put_le32(std::string& out, std::uint32_t v) {
  std::uint8_t b[4];
  base::store_le32(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

void put_le64(std::string& out, std::uint64_t v) {
  std::uint8_t b[8];
  base::store_le64(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

}  // namespace

std::string encode_archive_head(std::string_view magic, std::uint32_t entry_count, std::string_view manifest_text) {
  std::string head(magic);
  put_le32(head, entry_count);
  head += encode_archive_entry_header(kManifestEntryName, manifest_text.size());
  head += manifest_text;
  return head;
}

std::string encode_archive_entry_header(std::string_view path, std::uint64_t size) {
  std::string out;
  // The header is 12 bytes plus the path, which has no terminator: "a/b.txt" gives a length of 7,
  // eight bytes of size, then seven path bytes.
  put_le32(out, static_cast<std::uint32_t>(path.size()));
  put_le64(out, size);
  out.append(path);
  return out;
}

}  // namespace velmor::bundle
