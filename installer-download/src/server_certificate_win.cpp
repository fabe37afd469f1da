/*
 * Examines a TLS connection that curl has made through Schannel: first the negotiated protocol,
 * then the extended key usage of the server's certificate and, for a host given as an IPv4
 * address, its subject alternative names. check_server_certificate fetches the TLS context from
 * curl, and the other steps read from that context or from the certificate it yields. The first
 * failure ends the checks, and data that cannot be read counts as a failure too.
 */
#include "server_certificate_win.hpp"

#include <windows.h>

#define SECURITY_WIN32
#include <curl/curl.h>
#include <schannel.h>
#include <security.h>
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

// The context curl 7.88 negotiated: with Schannel CURLINFO_TLS_SSL_PTR gives
// the CtxtHandle (lib/vtls/schannel.c, schannel_get_internals).
base::Result<CtxtHandle*> tls_context(CURL* easy) {
  curl_tlssessioninfo* session = nullptr;
  // The meaning of internals depends on the TLS backend, so the backend must be known before the
  // cast. The context remains curl's and must not be freed here.
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr ||
      session->backend != CURLSSLBACKEND_SCHANNEL || session->internals == nullptr) {
    return base::fail(std::string("the TLS connection cannot be examined"));
  }
  return static_cast<CtxtHandle*>(session->internals);
}

base::Result<base::UniqueCertificate> server_certificate(CtxtHandle* context) {
  PCCERT_CONTEXT certificate = nullptr;
  const auto status = QueryContextAttributesW(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
  if (status != SEC_E_OK || certificate == nullptr) {
    return base::fail(std::string("the server certificate is not available for its checks"));
  }
  // The query hands over a reference that has to be released, which the returned object takes on.
  return base::UniqueCertificate(certificate);
}

// Schannel's own chain check with exclusive anchors asks for no usage
// (lib/vtls/schannel_verify.c leaves CERT_CHAIN_PARA.RequestedUsage empty).
base::Status allows_server_authentication(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  // The first call has no buffer and only asks for the size; the second one fills the buffer.
  if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size)) {
    // No extension: every usage is allowed.
    if (GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND)) return {};
    return base::fail("the server certificate cannot be read: " + base::last_system_error_text());
  }
  // The identifiers in the filled structure point into this buffer, so it must live until the loop
  // is done.
  std::vector<BYTE> buffer(size);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &size)) {
    return base::fail("the server certificate cannot be read: " + base::last_system_error_text());
  }
  // An extension that lists no usage matches nothing here and ends in the failure below, unlike a
  // certificate without the extension.
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
    const std::string_view oid(usage->rgpszUsageIdentifier[i]);
    if (oid == szOID_PKIX_KP_SERVER_AUTH || oid == "2.5.29.37.0") return {};  // or any usage
  }
  return base::fail("the server certificate is not for server authentication");
}

base::Status names_ipv4(PCCERT_CONTEXT certificate, std::string_view dotted) {
  const auto mismatch = base::fail("the server certificate does not name the address " + std::string(dotted));
  const auto address = ipv4_bytes(dotted);
  if (!address) return mismatch;
  const auto* info = certificate->pCertInfo;
  const CERT_EXTENSION* names = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  // A certificate without alternative names is refused; its common name is not consulted.
  if (names == nullptr) return mismatch;
  CERT_ALT_NAME_INFO* decoded = nullptr;
  DWORD decoded_size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, names->Value.pbData, names->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &decoded_size)) {
    return base::fail("the server certificate cannot be read: " + base::last_system_error_text());
  }
  // CRYPT_DECODE_ALLOC_FLAG made the decoder allocate this memory. The entries lie in the same
  // allocation, so owned has to stay alive through the loop.
  const base::UniqueLocal owned(decoded);
  for (DWORD i = 0; i < decoded->cAltEntry; ++i) {
    const auto& entry = decoded->rgAltEntry[i];
    // An IPv6 entry has 16 bytes, and the size test keeps the comparison inside the entry. An
    // address written as a DNS name does not count.
    if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4 &&
        std::equal(address->begin(), address->end(), entry.IPAddress.pbData)) {
      return {};
    }
  }
  return mismatch;
}

// The floor curl asks Schannel for (CURL_SSLVERSION_TLSv1_2) is a list of
// disabled protocols that not every Schannel honours (Wine's does not), so
// the protocol the connection got is checked as well.
base::Status negotiated_tls12_at_least(CtxtHandle* context) {
  SecPkgContext_ConnectionInfo connection{};
  if (QueryContextAttributesW(context, SECPKG_ATTR_CONNECTION_INFO, &connection) != SEC_E_OK) {
    return base::fail(std::string("the TLS connection cannot be examined"));
  }
  constexpr DWORD kTls12OrNewer =
      SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_2_SERVER | SP_PROT_TLS1_3_CLIENT | SP_PROT_TLS1_3_SERVER;
  // dwProtocol holds protocol bits, with separate ones for the client and server roles; one bit
  // from the mask is enough.
  if ((connection.dwProtocol & kTls12OrNewer) == 0) return base::fail("the server offers nothing newer than TLS 1.1");
  return {};
}

}  // namespace

base::Status check_server_certificate(CURL* easy, std::string_view ipv4) {
  auto context = tls_context(easy);
  if (!context) return base::fail(context.error());
  if (auto protocol = negotiated_tls12_at_least(*context); !protocol) return protocol;
  auto certificate = server_certificate(*context);
  if (!certificate) return base::fail(certificate.error());
  if (auto usage = allows_server_authentication(certificate->get()); !usage) return usage;
  // For a host name ipv4 is empty, and curl's own comparison (CURLOPT_SSL_VERIFYHOST 2) stays in
  // force; for an address it is switched off, and this check takes its place.
  if (!ipv4.empty()) return names_ipv4(certificate->get(), ipv4);
  return {};
}

}  // namespace velmor::download::detail
