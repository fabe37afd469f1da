#pragma once
// The bytes of an installer payload archive (payload_archive.hpp) for the
// packer; Setup.exe only reads archives and does not link this.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor::bundle {

// Everything before the first file's header: the magic, the entry count
// (the manifest's entry included) and the manifest's entry.
std::string encode_archive_head(std::string_view magic, std::uint32_t entry_count, std::string_view manifest_text);

// One entry's header; its `size` bytes of data follow it.
std::string encode_archive_entry_header(std::string_view path, std::uint64_t size);

}  // namespace velmor::bundle
