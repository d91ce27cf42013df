// The Explorer opens the folder with the file selected; a file that is gone has its folder opened.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>

#include <filesystem>
#include <mutex>

#include "platform/fs.hpp"
#include "platform/reveal.hpp"

namespace cw::platform {
namespace {

std::mutex openerMu;
std::function<Status(const std::string&)> opener;  // guarded by openerMu; empty: the Explorer

Status openFolder(const std::filesystem::path& dir) {
  {
    std::lock_guard lock(openerMu);
    if (opener) return opener("file:///" + PathToUtf8(dir));
  }
  const auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", dir.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (r <= 32) return Fail("open folder: ShellExecute failed with " + std::to_string(r));
  return {};
}

}  // namespace

void SetFolderOpener(std::function<Status(const std::string& uri)> fn) {
  std::lock_guard lock(openerMu);
  opener = std::move(fn);
}

Result<Revealed> RevealFile(const std::string& path) {
  if (!IsAbsPath(path)) return Fail("not an absolute path: " + path);
  const std::filesystem::path p = PathFromUtf8(path);
  std::error_code ec;
  if (std::filesystem::exists(p, ec)) {
    // The shell's item calls want COM on this (request) thread.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    PIDLIST_ABSOLUTE item = nullptr;
    HRESULT hr = SHParseDisplayName(p.wstring().c_str(), nullptr, &item, 0, nullptr);
    if (SUCCEEDED(hr)) {
      hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
      CoTaskMemFree(item);
    }
    if (SUCCEEDED(init)) CoUninitialize();
    if (SUCCEEDED(hr)) return Revealed::Selected;
  }
  if (auto st = openFolder(p.parent_path()); !st) return Fail(st.error());
  return Revealed::Folder;
}

}  // namespace cw::platform
