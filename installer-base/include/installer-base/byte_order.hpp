#pragma once
// Little-endian integers of the file formats, read and written byte by byte
// so that neither the host's byte order nor alignment matters.

#include <cstddef>
#include <cstdint>

namespace velmor::base {

namespace detail {

template <class T>
constexpr T load_le(const std::uint8_t* p) {
  T v = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<T>((v << 8) | p[i]);
  return v;
}

template <class T>
constexpr void store_le(std::uint8_t* p, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace detail

// `p` points at 2, 4 or 8 readable (writable) bytes.
constexpr std::uint16_t load_le16(const std::uint8_t* p) { return detail::load_le<std::uint16_t>(p); }
constexpr std::uint32_t load_le32(const std::uint8_t* p) { return detail::load_le<std::uint32_t>(p); }
constexpr std::uint64_t load_le64(const std::uint8_t* p) { return detail::load_le<std::uint64_t>(p); }

constexpr void store_le16(std::uint8_t* p, std::uint16_t v) { detail::store_le(p, v); }
constexpr void store_le32(std::uint8_t* p, std::uint32_t v) { detail::store_le(p, v); }
constexpr void store_le64(std::uint8_t* p, std::uint64_t v) { detail::store_le(p, v); }

}  // namespace velmor::base
