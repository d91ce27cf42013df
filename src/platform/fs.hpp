#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace cw::platform {

/// Whether two paths name one file: by device and inode when both exist, else by their resolved
/// paths. Empty paths name nothing.
bool SameFile(const std::string& a, const std::string& b);

/// The path separator of this system.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

/// A file-system path from UTF-8 text, and back. Every `std::string` path that reaches
/// std::filesystem or a stream goes through these: on Windows a plain `std::string` would be read
/// in the ANSI code page.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

/// Cleans a path lexically: repeated separators and "." components go, ".." components are
/// resolved, a trailing separator is dropped; "" becomes ".". With `sep` '\\' both slashes count
/// as separators and a drive ("C:") or share ("\\host\share") prefix is kept.
std::string CleanPath(std::string_view path, char sep = kSeparator);

/// Joins the parts with `sep` and cleans the result; empty parts are left out.
std::string JoinPath(std::initializer_list<std::string_view> parts, char sep = kSeparator);

/// Whether `path` is absolute under the rules of `sep`.
bool IsAbsPath(std::string_view path, char sep = kSeparator);

/// The value of an environment variable, or nullopt when it is unset.
std::optional<std::string> GetEnv(std::string_view name);
/// Sets (or, with nullopt, removes) an environment variable. Not safe while other threads read
/// the environment; meant for start-up and tests.
Status SetEnv(std::string_view name, const std::optional<std::string>& value);

/// The per-user data folder of the program (not created), from the environment.
std::string DataDir();
/// The data folder by the Windows rules, from the values of APPDATA and USERPROFILE (empty when
/// unset): APPDATA\clipwright, else USERPROFILE\AppData\Roaming\clipwright.
std::string WindowsDataDir(std::string_view appdata, std::string_view userprofile);

/// Full path of the running executable.
Result<std::string> ExecutablePath();

/// Looks a command name up on the search path the way the system's shell does; a match that is
/// relative to the current folder is an error.
Result<std::string> LookPath(std::string_view name);

/// Whether the file system has any entry (file, folder, ...) at `path`.
bool Exists(std::string_view path);

/// Whether this process may create files in the folder `dir` (false when it is no folder).
bool CanWriteDir(std::string_view dir);

/// What a path names, symbolic links followed.
enum class FileKind { Missing, Regular, Directory, Other };

struct FileStat {
  FileKind Kind = FileKind::Missing;
  unsigned long long Size = 0;  ///< bytes, for a regular file
  long long Modified = 0;       ///< last write, in the system's own ticks; only compared
  /// Which file it is (device and inode; volume and file index on Windows) and when its
  /// record last changed (a restored modification time changes it); only compared.
  unsigned long long Device = 0;
  unsigned long long Inode = 0;
  long long Changed = 0;
};

/// Looks at `path` without opening it (so a FIFO or device is never touched); nothing there
/// is Kind Missing, a path that cannot be looked at (no permission) an error.
Result<FileStat> StatPath(std::string_view path);

/// Creates `path` and any missing parents with the permission bits `mode`; an existing folder is
/// success.
Status MakeDirs(std::string_view path, int mode = 0755);

/// Reads a whole file.
Result<std::string> ReadFile(std::string_view path);

/// Replaces (or creates) `path` with `data` atomically: the text goes to a temporary file in the
/// same folder, reaches the disk, and is renamed over `path`. Readers see the old or the new
/// file, never a part. A symbolic link at `path` is followed and its target replaced; an
/// existing file keeps its permission bits, a new one gets `mode`.
Status WriteFileAtomic(std::string_view path, std::string_view data, int mode = 0644);

/// Renames a file that cannot be read out of the way, to "<path>.damaged-<stamp>" (with "-1",
/// "-2", ... when that is taken), so that no later file is written over it. The new path, or why not.
Result<std::string> MoveAside(const std::string& path, std::string_view stamp);

/// Removes a file (not a folder); a missing file is success.
Status RemoveFile(std::string_view path);

/// Creates a new folder in `parent` whose name is `prefix` and random characters, open to this
/// user only (0700 on POSIX), and returns its path: `parent`, a separator unless `parent` ends
/// with one, the name. The folder is always new: an entry of that name, a link included, makes
/// it try another name, never reuse or follow it.
Result<std::string> MakePrivateDir(std::string_view parent, std::string_view prefix);

/// Removes `path` with everything in it. A symbolic link (or junction) met anywhere, `path`
/// itself included, is removed and never followed. A missing path is success; on an error the
/// rest is still removed and the first error told.
Status RemoveTree(std::string_view path);

/// A file written under no final name until Commit gives it one; dropped unless committed.
/// Used from one thread at a time.
class PendingFile {
 public:
  /// Starts a file in folder `dir` that will carry the permission bits `mode`.
  static Result<PendingFile> Create(std::string_view dir, int mode);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  /// Appends all of `data`.
  Status Write(std::string_view data);
  /// Flushes the data to the disk and gives the file the name `path` (in the same folder).
  /// With `replace` an existing file there is replaced atomically; without it an existing
  /// entry is never touched and the commit fails.
  Status Commit(std::string_view path, bool replace);
  /// Closes and deletes the file unless it was committed.
  void Discard();

 private:
  PendingFile() = default;

#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::string dir_;
  std::string tempPath_;  // empty while the file has no name at all
  bool failed_ = false;   // a write failed; Commit refuses
  unsigned long long written_ = 0;
  unsigned long long flushedTo_ = 0;  // writeback started up to here
};

}  // namespace cw::platform
