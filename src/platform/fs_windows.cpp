/*
 * Windows implementation of the platform layer for files, folders, the environment and executable
 * lookup. Strings are UTF-8 everywhere else and are widened at each system call and narrowed on
 * the way back. System error codes become lower-case text inside messages of the form "op path:
 * text". PendingFile holds an open handle to a randomly named temporary file in the target's
 * folder. Write appends to it, Commit flushes it, closes it and renames it onto the target, and
 * Discard (run by the destructor and by move assignment) closes the handle and deletes any
 * uncommitted temporary file. WriteFileAtomic runs Create, Write and Commit in that order.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/error_words_windows.hpp"
#include "platform/fs.hpp"

namespace cw::platform {

namespace {

// Two passes: the first, with no buffer, returns how many UTF-16 units are needed, and the second
// fills a string of exactly that size. The length is passed explicitly, so no terminator is
// written.
std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Same two-pass pattern as widen, from UTF-16 back to UTF-8 bytes.
std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// The system's text for an error code, lower case, without the final stop and line break.
std::string errorText(DWORD code) {
  // Words from CommonErrorWords take precedence whenever it returns non-null; the system message
  // table is consulted only otherwise.
  if (const char* words = CommonErrorWords(code)) return words;
  wchar_t* buf = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate buf, hence the pointer-to-pointer
  // cast here and the LocalFree below.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0 || buf == nullptr) {
    // No English message table on this system: any language will do.
    n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  }
  // When both lookups fail, the text is the decimal code, for example "error 123".
  std::string s = n > 0 && buf != nullptr ? narrow(std::wstring_view(buf, n))
                                          : fmt::format("error {}", code);
  if (buf != nullptr) LocalFree(buf);
  // For example, "Access is denied.\r\n" ends as "access is denied". Only ASCII letters are
  // lowered; other bytes are left as they are.
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// For example, op "open" and path "C:\x" give "open C:\x: " followed by the error text.
Error pathError(std::string_view op, std::string_view path, DWORD code) {
  return Error(fmt::format("{} {}: {}", op, path, errorText(code)));
}

// Splits at the last backslash or slash. A root keeps its separator, so "\a" gives "\" and "C:\a"
// gives "C:\", while "C:\a\b" gives "C:\a" and a bare "a" gives ".".
std::string parentDir(std::string_view path) {
  auto pos = path.find_last_of("\\/");
  if (pos == std::string_view::npos) return ".";
  if (pos == 0 || (pos == 2 && path.size() > 1 && path[1] == ':')) {
    return std::string(path.substr(0, pos + 1));
  }
  return std::string(path.substr(0, pos));
}

std::string tempName(std::string_view dir) {
  // Seeded once per thread. The 64-bit value prints as 16 hex digits, and callers retry with a
  // fresh name when one is taken.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format("{}\\.cw-tmp-{:016x}", dir, rng());
}

// True for any existing entry without the directory attribute; a missing path or a failed query
// gives false.
bool isFile(const std::string& path) {
  DWORD a = GetFileAttributesW(widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool sameFile(const std::string& a, const std::string& b) {
  auto info = [](const std::string& p, BY_HANDLE_FILE_INFORMATION& out) {
    // Access 0 with backup semantics opens folders as well as files without reading data. Identity
    // is the volume serial plus the file index, so two spellings of one file compare equal.
    HANDLE h = CreateFileW(widen(p).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, &out) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  if (!info(a, x) || !info(b, y)) return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Pieces of PATHEXT are lowered, given a leading dot when missing, and dropped when empty. For
// example, ".COM;EXE;;.Bat" gives {".com", ".exe", ".bat"}.
std::vector<std::string> pathExtensions() {
  std::vector<std::string> exts;
  if (auto v = GetEnv("PATHEXT"); v) {
    std::size_t start = 0;
    // The <= also visits the piece after a trailing ';'; start = end + 1 then passes the size and
    // ends the loop.
    while (start <= v->size()) {
      std::size_t end = v->find(';', start);
      if (end == std::string::npos) end = v->size();
      std::string e = lowerAscii(v->substr(start, end - start));
      start = end + 1;
      if (e.empty()) continue;
      if (e[0] != '.') e.insert(e.begin(), '.');
      exts.push_back(std::move(e));
    }
  }
  // An unset PATHEXT, or one with only empty pieces, falls back to these four.
  if (exts.empty()) exts = {".com", ".exe", ".bat", ".cmd"};
  return exts;
}

// PATH entries split at ';' outside double quotes, quotes removed.
std::vector<std::string> splitPathList(const std::string& list) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  std::string cur;
  bool quoted = false;
  // Example: C:\a;"C:\b;c"; gives {"C:\a", "C:\b;c", ""}. An unmatched quote keeps the rest of the
  // list in one entry.
  for (char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(std::move(cur));
  return out;
}

// A dot counts only after the last ':', '\' or '/', so "dir.d\tool" has no extension while
// "tool.exe" and "C:x.y" do.
bool hasExtension(const std::string& file) {
  auto dot = file.find_last_of('.');
  if (dot == std::string::npos) return false;
  auto sep = file.find_last_of(":\\/");
  return sep == std::string::npos || sep < dot;
}

// The first existing file among `file` (when it has an extension) and `file` + each extension.
std::optional<std::string> findExecutable(const std::string& file,
                                          const std::vector<std::string>& exts) {
  // A name without an extension is never tried bare. For example, "git" is looked up only as
  // "git.com", "git.exe" and so on, in the order of exts.
  if (hasExtension(file) && isFile(file)) return file;
  for (const auto& e : exts) {
    if (isFile(file + e)) return file + e;
  }
  return std::nullopt;
}

}  // namespace

// The sized query returns the length including the terminator. Zero with ERROR_ENVVAR_NOT_FOUND
// means unset; any other zero is read as set but empty.
std::optional<std::string> GetEnv(std::string_view name) {
  std::wstring n = widen(name);
  DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring buf(size, L'\0');
  DWORD got = GetEnvironmentVariableW(n.c_str(), buf.data(), size);
  // The second call returns the count without the terminator, so the resize drops the trailing
  // null.
  buf.resize(got);
  return narrow(buf);
}

Status SetEnv(std::string_view name, const std::optional<std::string>& value) {
  // nullopt passes a null value, which deletes the variable, while an empty string sets it to
  // empty.
  std::wstring v = value ? widen(*value) : std::wstring();
  if (!SetEnvironmentVariableW(widen(name).c_str(), value ? v.c_str() : nullptr)) {
    return Fail(fmt::format("setenv {}: {}", name, errorText(GetLastError())));
  }
  return {};
}

std::string DataDir() {
  return WindowsDataDir(GetEnv("APPDATA").value_or(""), GetEnv("USERPROFILE").value_or(""));
}

// Starts at MAX_PATH and doubles, for example 260, then 520, then 1040. A truncated result fills
// the whole buffer, so n below the size means the full path fit.
Result<std::string> ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Fail(Error("executable path: " + errorText(GetLastError())));
    if (n < buf.size()) {
      buf.resize(n);
      return narrow(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> LookPath(std::string_view name) {
  std::string file(name);
  auto exts = pathExtensions();
  // A name containing a drive colon or a separator is tried only as given, with extensions, and
  // never searched in PATH.
  if (file.find_first_of(":\\/") != std::string::npos) {
    if (auto f = findExecutable(file, exts)) return *f;
    return Fail(fmt::format("exec: \"{}\": file does not exist", file));
  }

  // The current folder comes first unless the system is told otherwise, but a match there may
  // not be run unless the search path leads to the very same file.
  std::optional<std::string> dotMatch;
  // Only the presence of the variable matters; any value, even an empty one, skips the current
  // folder.
  if (!GetEnv("NoDefaultCurrentDirectoryInExePath")) {
    dotMatch = findExecutable(".\\" + file, exts);
  }
  const std::string dotError =
      fmt::format("exec: \"{}\": cannot run executable found relative to current directory", file);

  for (const auto& dir : splitPathList(GetEnv("PATH").value_or(""))) {
    if (dir.empty()) continue;
    auto f = findExecutable(JoinPath({dir, file}), exts);
    if (!f) continue;
    // With a match in the current folder, the first PATH hit must be that very file and absolute;
    // any other first hit fails.
    if (dotMatch) {
      if (sameFile(*dotMatch, *f) && IsAbsPath(*f)) return *f;
      return Fail(dotError);
    }
    // A hit through a relative PATH entry is refused like a current-folder match.
    if (!IsAbsPath(*f)) return Fail(dotError);
    return *f;
  }
  if (dotMatch) return Fail(dotError);
  return Fail(fmt::format("exec: \"{}\": executable file not found in %PATH%", file));
}

bool Exists(std::string_view path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder's read-only attribute means nothing for the files in it; what the access lists say is
// only learnt by trying, which the run does.
bool CanWriteDir(std::string_view dir) {
  DWORD a = GetFileAttributesW(widen(dir).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A missing file or path yields a default FileStat rather than an error; other failures are
// errors.
Result<FileStat> StatPath(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &d)) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return FileStat{};
    return Fail(fmt::format("stat {}: {}", path, errorText(err)));
  }
  // Folders and devices report size 0 and get no identity or change time.
  if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileStat{FileKind::Directory, 0};
  if ((d.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileStat{FileKind::Other, 0};
  unsigned long long size = (static_cast<unsigned long long>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  // FILETIME halves joined into one count of 100-nanosecond ticks.
  long long modified = static_cast<long long>(
      (static_cast<unsigned long long>(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime);
  FileStat out{FileKind::Regular, size, modified};
  // The file's identity and change time need a handle; one that reads no data is enough.
  HANDLE h = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // If the handle or either query fails, Device, Inode or Changed keep their defaults and the stat
  // still succeeds.
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
      out.Device = info.dwVolumeSerialNumber;
      out.Inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
      out.Changed = basic.ChangeTime.QuadPart;
    CloseHandle(h);
  }
  return out;
}

// mode is unused here. Missing parents are created first, so for "C:\a\b" with neither present,
// "C:\a" is made and then "C:\a\b".
Status MakeDirs(std::string_view path, int /*mode*/) {
  std::string p = CleanPath(path);
  DWORD a = GetFileAttributesW(widen(p).c_str());
  if (a != INVALID_FILE_ATTRIBUTES) {
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    // An existing entry that is not a folder is reported with the not-a-directory text.
    return Fail(pathError("mkdir", p, ERROR_DIRECTORY));
  }
  std::string parent = parentDir(p);
  // Stops the recursion at a root, whose parent is itself, and at a relative path's top.
  if (parent != p && parent != "." && CleanPath(parent) != p) {
    if (auto st = MakeDirs(parent, 0); !st) return st;
  }
  if (!CreateDirectoryW(widen(p).c_str(), nullptr)) {
    DWORD err = GetLastError();
    a = GetFileAttributesW(widen(p).c_str());
    // If another creator made the folder between the first check and this create, that still
    // counts as success.
    if (err == ERROR_ALREADY_EXISTS && a != INVALID_FILE_ATTRIBUTES &&
        (a & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {};
    }
    return Fail(pathError("mkdir", p, err));
  }
  return {};
}

Result<std::string> ReadFile(std::string_view path) {
  std::string p(path);
  DWORD a = GetFileAttributesW(widen(p).c_str());
  // Checked first so that a folder gives "is a directory" rather than the open error.
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Fail(Error(fmt::format("read {}: is a directory", p)));
  }
  HANDLE h = CreateFileW(widen(p).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(pathError("open", p, GetLastError()));
  std::string out;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h, &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
  // Reads in 64 KiB chunks until a zero-byte read; the reserved size is only a hint, so a file
  // that changes length while being read is still read to its end.
  std::vector<char> buf(64 * 1024);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      DWORD err = GetLastError();
      CloseHandle(h);
      return Fail(pathError("read", p, err));
    }
    if (n == 0) break;
    out.append(buf.data(), n);
  }
  CloseHandle(h);
  return out;
}

Status RemoveFile(std::string_view path) {
  std::string p(path);
  if (!DeleteFileW(widen(p).c_str())) {
    DWORD err = GetLastError();
    // A file that is already gone counts as removed.
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
      return Fail(pathError("remove", p, err));
    }
  }
  return {};
}

Result<std::string> MakePrivateDir(std::string_view parent, std::string_view prefix) {
  // An empty parent means the current folder, which also keeps base.back() away from an empty
  // string.
  const std::string dir(parent.empty() ? "." : parent);
  std::string base = dir;
  if (base.back() != '\\' && base.back() != '/') base.push_back('\\');
  base.append(prefix);
  // Straight from the system's random source: the name must not be guessable.
  std::random_device rd;
  constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Up to 100 names of 12 characters are tried. Only a taken name is retried; any other error
  // fails at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = base;
    for (int i = 0; i < 12; ++i) path.push_back(kChars[rd() % kChars.size()]);
    // CreateDirectoryW fails on any existing entry, a link or junction included.
    if (CreateDirectoryW(widen(path).c_str(), nullptr)) return path;
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return Fail(pathError("create folder in", dir, err));
  }
  return Fail(pathError("create folder in", dir, ERROR_ALREADY_EXISTS));
}

namespace {

// Removes `path` and everything in it, entering no link or junction; the first error, or 0.
DWORD removeTree(const std::wstring& path) {
  // A missing path returns 0, so removing something already gone succeeds.
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? 0 : err;
  }
  const bool dir = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Files and reparse points are removed directly. Real folders are listed and emptied first.
  if (!dir || (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A folder link is removed as a folder, which leaves its target alone.
    if (dir ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) return 0;
    DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? 0 : err;
  }
  DWORD first = 0;
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      DWORD err = removeTree(path + L"\\" + found.cFileName);
      // The walk continues past failures; only the first error is kept.
      if (first == 0) first = err;
    } while (FindNextFileW(h, &found));
    FindClose(h);
  } else if (DWORD err = GetLastError(); err != ERROR_FILE_NOT_FOUND) {
    first = err;
  }
  // Fails if any child remained. That error is recorded only when nothing failed earlier.
  if (!RemoveDirectoryW(path.c_str())) {
    DWORD err = GetLastError();
    if (first == 0 && err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) first = err;
  }
  return first;
}

}  // namespace

Status RemoveTree(std::string_view path) {
  std::string p(path);
  if (DWORD err = removeTree(widen(p)); err != 0) return Fail(pathError("remove", p, err));
  return {};
}

// The temporary file sits in the target's own folder, so the final rename stays on one volume. On
// any failure the PendingFile destructor deletes it. mode reaches Create, which ignores it.
Status WriteFileAtomic(std::string_view path, std::string_view data, int mode) {
  std::string p(path);
  auto file = PendingFile::Create(parentDir(p), mode);
  if (!file) return Fail(Error::Wrap(fmt::format("write {}", p), file.error()));
  if (auto st = file->Write(data); !st) return Fail(Error::Wrap(fmt::format("write {}", p), st.error()));
  if (auto st = file->Commit(p, true); !st) {
    return Fail(Error::Wrap(fmt::format("write {}", p), st.error()));
  }
  return {};
}

Result<PendingFile> PendingFile::Create(std::string_view dir, int /*mode*/) {
  PendingFile f;
  f.dir_ = std::string(dir);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = tempName(f.dir_);
    // FILE_ATTRIBUTE_NORMAL: the file is never read-only.
    HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      f.handle_ = h;
      f.tempPath_ = std::move(name);
      return f;
    }
    DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
      // A file where the folder should be reads as on Linux, not as a missing path.
      DWORD kind = GetFileAttributesW(widen(f.dir_).c_str());
      // Example: when dir names a file, CreateFileW reports a missing path, which is turned into
      // the not-a-directory text.
      if (err == ERROR_PATH_NOT_FOUND && kind != INVALID_FILE_ATTRIBUTES &&
          (kind & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        err = ERROR_DIRECTORY;
      }
      return Fail(pathError("create temporary file in", f.dir_, err));
    }
  }
  return Fail(pathError("create temporary file in", f.dir_, ERROR_FILE_EXISTS));
}

// The source is left with a null handle and an empty path, so its destructor's Discard does
// nothing.
PendingFile::PendingFile(PendingFile&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)),
      dir_(std::move(o.dir_)),
      tempPath_(std::exchange(o.tempPath_, std::string())),
      failed_(o.failed_),
      written_(o.written_),
      flushedTo_(o.flushedTo_) {}

PendingFile& PendingFile::operator=(PendingFile&& o) noexcept {
  if (this != &o) {
    // The file this object already holds is closed and deleted before the other is taken over.
    Discard();
    handle_ = std::exchange(o.handle_, nullptr);
    dir_ = std::move(o.dir_);
    tempPath_ = std::exchange(o.tempPath_, std::string());
    failed_ = o.failed_;
    written_ = o.written_;
    flushedTo_ = o.flushedTo_;
  }
  return *this;
}

PendingFile::~PendingFile() { Discard(); }

Status PendingFile::Write(std::string_view data) {
  if (handle_ == nullptr) return Fail("write: file is closed");
  while (!data.empty()) {
    // WriteFile takes a DWORD count, so data is sent in pieces of at most 1 GiB; 3 GiB takes three
    // calls. The view advances by the bytes actually written.
    DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD n = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data.data(), chunk, &n, nullptr)) {
      // Makes every later Commit refuse, since the file may now be incomplete.
      failed_ = true;
      return Fail(Error("write: " + errorText(GetLastError())));
    }
    data.remove_prefix(n);
    written_ += n;
  }
  return {};
}

Status PendingFile::Commit(std::string_view path, bool replace) {
  std::string target(path);
  if (handle_ == nullptr) return Fail("commit: file is closed");
  if (failed_) return Fail("commit: an earlier write failed");
  // Data reaches the disk before the rename, so the target never names a partly written file.
  if (!FlushFileBuffers(static_cast<HANDLE>(handle_))) {
    return Fail(Error("sync: " + errorText(GetLastError())));
  }
  CloseHandle(static_cast<HANDLE>(handle_));
  // From here on, Write and Commit report the file as closed, so a failed rename cannot be
  // retried.
  handle_ = nullptr;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when anything is at the target.
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(widen(tempPath_).c_str(), widen(target).c_str(), flags)) {
    DWORD err = GetLastError();
    // A folder in the way reads as on Linux, not as a refused access.
    DWORD kind = GetFileAttributesW(widen(target).c_str());
    if (replace && kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return Fail(Error(fmt::format("rename {}: is a directory", target)));
    // On failure tempPath_ stays set, so Discard later deletes the temporary file.
    return Fail(pathError("rename", target, err));
  }
  // Cleared so that Discard cannot delete the file that now has the target's name.
  tempPath_.clear();
  return {};
}

// Safe to call repeatedly: each part runs only while its field is set. A failed delete is ignored.
void PendingFile::Discard() {
  if (handle_ != nullptr) {
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
  }
  if (!tempPath_.empty()) {
    DeleteFileW(widen(tempPath_).c_str());
    tempPath_.clear();
  }
}

}  // namespace cw::platform
