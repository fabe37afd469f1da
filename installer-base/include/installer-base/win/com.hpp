#pragma once
// Owners for COM: the apartment of one thread, interface pointers, buffers
// the shell hands out with CoTaskMemAlloc, and automation strings.

#include <objbase.h>
#include <oleauto.h>

#include <utility>

#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

// Initialises COM in a single-threaded apartment; uninitialises only when
// this object did the initialising.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  // RPC_E_CHANGED_MODE (another apartment already) still lets COM calls run.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held first.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

 private:
  T* p_ = nullptr;
};

inline void free_co_task_memory(wchar_t* p) { CoTaskMemFree(p); }
using UniqueCoTaskString = UniqueResource<wchar_t*, free_co_task_memory, nullptr>;

inline void free_bstr(BSTR s) { SysFreeString(s); }
using UniqueBstr = UniqueResource<BSTR, free_bstr, nullptr>;

}  // namespace velmor::base
