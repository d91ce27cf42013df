#include <windows.h>

#include <dxgi.h>

#include <cwchar>

#include "platform/adapters.hpp"

namespace cw::platform {
namespace {

std::string narrow(const wchar_t* s, size_t len) {
  if (len == 0) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), out.data(), n, nullptr, nullptr);
  return out;
}

using createFactoryFn = HRESULT(WINAPI*)(REFIID, void**);

// IDXGIFactory1, spelled out so no import library of GUIDs is needed.
constexpr GUID factory1ID = {0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};

}  // namespace

std::string DecodeCodePage(std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return {};
  int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                nullptr, 0);
  if (n <= 0) return std::string(bytes);  // an unknown code page: the bytes as they came
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return narrow(wide.data(), wide.size());
}

unsigned OemCodePage() { return ::GetOEMCP(); }

std::optional<std::vector<RawAdapter>> DxgiAdapters() {
  // Loaded at run time: a system without dxgi.dll simply has no DXGI source.
  HMODULE dll = ::LoadLibraryW(L"dxgi.dll");
  if (dll == nullptr) return std::nullopt;
  auto create = reinterpret_cast<createFactoryFn>(
      reinterpret_cast<void*>(::GetProcAddress(dll, "CreateDXGIFactory1")));
  IDXGIFactory1* factory = nullptr;
  if (create == nullptr || create(factory1ID, reinterpret_cast<void**>(&factory)) != S_OK ||
      factory == nullptr) {
    ::FreeLibrary(dll);
    return std::nullopt;
  }
  std::vector<RawAdapter> out;
  for (UINT n = 0;; ++n) {
    IDXGIAdapter1* adapter = nullptr;
    if (factory->EnumAdapters1(n, &adapter) != S_OK || adapter == nullptr) break;
    DXGI_ADAPTER_DESC desc{};
    // A failing GetDesc leaves the cleared record: no name, so the adapter is skipped later.
    (void)adapter->GetDesc(&desc);
    adapter->Release();
    size_t len = ::wcsnlen(desc.Description, std::size(desc.Description));
    out.push_back(RawAdapter{narrow(desc.Description, len), desc.VendorId});
  }
  factory->Release();
  ::FreeLibrary(dll);
  return out;
}

}  // namespace cw::platform
