/*
 * Decides whether a PEM certificate carries a given IPv4 address among its subject alternative
 * names. The dotted text is first turned into four bytes, then the certificate goes from PEM to
 * DER, to a certificate context and to a decoded name list, and the bytes are compared with that
 * list. A certificate that cannot be decoded gives the system's error text, while an unparsable
 * address, a missing extension and an unmatched list all give the same mismatch message.
 */
#include "certificate_ip_win.hpp"

#include <windows.h>

#include <wincrypt.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "installer-base/system_error.hpp"
#include "installer-base/win/certificate.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::download::detail {

namespace {

std::optional<std::array<BYTE, 4>> ipv4_bytes(std::string_view dotted) {
  std::array<BYTE, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    unsigned part = 0;
    const auto [end, error] = std::from_chars(dotted.data(), dotted.data() + dotted.size(), part);
    if (error != std::errc{} || part > 255) return std::nullopt;
    out[i] = static_cast<BYTE>(part);
    dotted.remove_prefix(static_cast<std::size_t>(end - dotted.data()));
    if (i < 3) {
      if (dotted.empty() || dotted.front() != '.') return std::nullopt;
      dotted.remove_prefix(1);
    }
  }
  if (!dotted.empty()) return std::nullopt;
  return out;
}

}  // namespace

base::Status certificate_names_ipv4(std::string_view pem, std::string_view dotted) {
  const auto mismatch = base::fail("the server certificate does not name the address " + std::string(dotted));
  const auto address = ipv4_bytes(dotted);
  if (!address) return mismatch;
  DWORD size = 0;
  // With a null buffer the call just reports the decoded size; the second call fills a buffer of
  // that size.
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr)) {
    return base::fail("the server certificate cannot be read: " + base::last_system_error_text());
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                            nullptr, nullptr)) {
    return base::fail("the server certificate cannot be read: " + base::last_system_error_text());
  }
  base::UniqueCertificate certificate(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size));
  if (!certificate) return base::fail("the server certificate cannot be read: " + base::last_system_error_text());
  const auto* info = certificate.get()->pCertInfo;
  const CERT_EXTENSION* names = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (names == nullptr) return mismatch;
  CERT_ALT_NAME_INFO* decoded = nullptr;
  DWORD decoded_size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, names->Value.pbData, names->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &decoded_size)) {
    return base::fail("the server certificate cannot be read: " + base::last_system_error_text());
  }
  // CRYPT_DECODE_ALLOC_FLAG makes the API allocate one block that holds the entries as well, so it
  // must stay alive until the loop has ended.
  const base::UniqueLocal owned(decoded);
  for (DWORD i = 0; i < decoded->cAltEntry; ++i) {
    const auto& entry = decoded->rgAltEntry[i];
    // The length is tested before the bytes because the comparison reads four of them; an IPv6
    // entry has sixteen and is passed over.
    if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4 &&
        std::equal(address->begin(), address->end(), entry.IPAddress.pbData)) {
      return {};
    }
  }
  return mismatch;
}

}  // namespace velmor::download::detail
