#pragma once
// Owners for CNG objects.

#include <windows.h>

#include <bcrypt.h>

#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

inline void destroy_hash(BCRYPT_HASH_HANDLE h) { BCryptDestroyHash(h); }

using UniqueHash = UniqueResource<BCRYPT_HASH_HANDLE, destroy_hash, nullptr>;

}  // namespace velmor::base
