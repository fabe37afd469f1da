#pragma once
// Owner for certificate contexts of the Windows crypto API.

#include <windows.h>

#include <wincrypt.h>

#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

inline void free_certificate(PCCERT_CONTEXT c) { CertFreeCertificateContext(c); }

using UniqueCertificate = UniqueResource<PCCERT_CONTEXT, free_certificate, nullptr>;

}  // namespace velmor::base
