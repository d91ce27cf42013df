#pragma once
// Small COM helpers for the Windows shell: an owning pointer and callback objects, written here
// because mingw-w64 has no WRL.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>

namespace cw::shell::win {

/// Owns one reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Com& operator=(Com o) {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Com() {
    if (p_) p_->Release();
  }
  /// Takes a reference the caller already owns.
  static Com Adopt(T* p) {
    Com c;
    c.p_ = p;
    return c;
  }
  /// For out-parameters: drops the current object.
  T** Put() {
    *this = Com();
    return &p_;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  /// Another interface of the same object, or an empty pointer.
  template <class U>
  Com<U> As(const IID& iid) const {
    Com<U> out;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.Put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

/// Reference counting and QueryInterface for an object that implements `I` (a callback or
/// options interface of the web view SDK).
template <class I>
class Unknown : public I {
 public:
  explicit Unknown(const IID& iid) : iid_(iid) {}
  virtual ~Unknown() = default;
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  const IID iid_;
  std::atomic<ULONG> refs_{1};
};

/// A callback object whose Invoke(A...) runs a function; the SDK's handler interfaces all
/// have that one method.
template <class I, class... A>
class Handler final : public Unknown<I> {
 public:
  Handler(const IID& iid, std::function<HRESULT(A...)> fn) : Unknown<I>(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return fn_(a...); }

 private:
  std::function<HRESULT(A...)> fn_;
};

/// A new handler object holding its first reference.
template <class I, class... A, class F>
Com<I> MakeHandler(const IID& iid, F fn) {
  return Com<I>::Adopt(new Handler<I, A...>(iid, std::function<HRESULT(A...)>(std::move(fn))));
}

/// A copy of `s` in memory the caller frees with CoTaskMemFree, as COM getters hand out text.
inline HRESULT CoString(const std::wstring& s, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  auto bytes = (s.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(s.c_str(), s.c_str() + s.size() + 1, *out);
  return S_OK;
}

}  // namespace cw::shell::win
