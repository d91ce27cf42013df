/*
 * Hand-written COM objects from which the web view environment reads its start-up options: a
 * custom scheme registration, and the environment options that hold such registrations along with
 * browser arguments, language and target version. Getters hand out text and arrays in
 * CoTaskMemAlloc memory, together with their own references, for the caller to free. Setters copy
 * what they are given. Both objects start with one reference owned by their creator and delete
 * themselves when the count reaches zero.
 */
#pragma once
// The web view environment's options: the page's custom scheme registered as secure, with an
// authority ("clipwright://app/…"). The SDK ships these as WRL classes, which mingw-w64 lacks.
#include <windows.h>

#include <WebView2.h>

#include <string>
#include <vector>

#include "shell/win/com.hpp"

namespace cw::shell::win {

// Starts out treated as secure and with an authority component; the SDK can change either through
// the put methods.
class SchemeRegistration final : public Unknown<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration(std::wstring scheme, std::vector<std::wstring> allowedOrigins)
      : Unknown(IID_ICoreWebView2CustomSchemeRegistration),
        scheme_(std::move(scheme)),
        origins_(std::move(allowedOrigins)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return CoString(scheme_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* v) override {
    *v = secure_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL v) override {
    secure_ = v;
    return S_OK;
  }
  // Each origin is its own allocation inside a CoTaskMemAlloc array. If a copy fails, the strings
  // made so far and the array are freed, so the caller never gets a half-filled list. No origins
  // gives count 0 and a null list without allocating.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 0;
    *origins = nullptr;
    if (origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < origins_.size(); ++i) {
      if (FAILED(CoString(origins_[i], &list[i]))) {
        for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
        CoTaskMemFree(list);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    // Copies the strings, so the caller's array need not outlive the call; count 0 clears the
    // list.
    origins_.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* v) override {
    *v = authority_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL v) override {
    authority_ = v;
    return S_OK;
  }

 private:
  std::wstring scheme_;
  std::vector<std::wstring> origins_;
  BOOL secure_ = TRUE;
  BOOL authority_ = TRUE;
};

// Implements two interfaces on one object, so QueryInterface and reference counting are written
// out here instead of coming from Unknown, which covers a single interface.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4 {
 public:
  EnvironmentOptions(std::wstring targetVersion, std::wstring arguments)
      : target_(std::move(targetVersion)), arguments_(std::move(arguments)) {}
  EnvironmentOptions(const EnvironmentOptions&) = delete;
  EnvironmentOptions& operator=(const EnvironmentOptions&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // Both interfaces share one count, so a reference taken through either keeps the whole object
    // alive.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override {
    return CoString(arguments_, v);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override {
    // A null string is stored as empty, here and in the other put methods.
    arguments_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return CoString(language_, v); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override {
    language_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
    return CoString(target_, v);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override {
    target_ = v ? v : L"";
    return S_OK;
  }
  // Single sign-on is always reported off, and a request to turn it on is ignored.
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** out) override {
    *count = 0;
    *out = nullptr;
    if (schemes_.empty()) return S_OK;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      // Each entry gets its own reference, which the caller releases along with freeing the array.
      list[i] = schemes_[i].Get();
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *out = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** in) override {
    // The old registrations are released first. Each incoming pointer is AddRef'd and adopted, so
    // this object holds its own reference apart from the caller's.
    schemes_.clear();
    for (UINT32 i = 0; i < count; ++i) {
      in[i]->AddRef();
      schemes_.push_back(Com<ICoreWebView2CustomSchemeRegistration>::Adopt(in[i]));
    }
    return S_OK;
  }

 private:
  // Private, so the object is destroyed only through Release.
  virtual ~EnvironmentOptions() = default;

  std::atomic<ULONG> refs_{1};
  std::wstring target_;
  std::wstring arguments_;
  std::wstring language_;
  std::vector<Com<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace cw::shell::win
