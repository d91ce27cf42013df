/*
 * The POSIX side of fs.hpp, using Linux interfaces such as /proc, O_TMPFILE, sync_file_range and
 * renameat2. Failures read "<op> <path>: <lowercased strerror>". Files are written through
 * PendingFile: Create opens an unnamed O_TMPFILE file or a named temporary one, Write appends,
 * Commit syncs and then links or renames it into place, and Discard or the destructor removes what
 * was not committed. WriteFileAtomic chains followLinks, PendingFile in the target's folder,
 * Commit with replace, and a final chmod.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/fs.hpp"

namespace cw::platform {

namespace {

std::string errnoText(int err) {
  // Lowercasing gives texts such as "no such file or directory", which callers and tests compare
  // word for word.
  std::string s = std::strerror(err);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

Error pathError(std::string_view op, std::string_view path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, errnoText(err)));
}

// Examples: "a" gives ".", "/a" gives "/", "a/b" gives "a"; only '/' counts, with no cleaning.
std::string parentDir(std::string_view path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string_view::npos) return ".";
  if (pos == 0) return "/";
  return std::string(path.substr(0, pos));
}

// Name for a temporary file; unique enough with O_EXCL retries behind it.
std::string tempName(std::string_view dir) {
  // One generator per thread, seeded once; the 16 hex digits only need to avoid most clashes,
  // since each caller creates with O_EXCL and retries.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format("{}/.cw-tmp-{:016x}", dir, rng());
}

bool closeFd(int& fd) {
  if (fd < 0) return true;
  int rc = ::close(fd);
  fd = -1;
  // fd is set to -1 whatever close returns, so it is never closed twice; EINTR is taken as closed.
  return rc == 0 || errno == EINTR;
}

}  // namespace

std::optional<std::string> GetEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

Status SetEnv(std::string_view name, const std::optional<std::string>& value) {
  std::string n(name);
  // The overwrite flag 1 replaces a value that is already set.
  int rc = value ? ::setenv(n.c_str(), value->c_str(), 1) : ::unsetenv(n.c_str());
  if (rc != 0) return Fail(fmt::format("setenv {}: {}", n, errnoText(errno)));
  return {};
}

std::string DataDir() {
  // A relative XDG_CONFIG_HOME is invalid by its own rules and would move with the working folder.
  auto xdg = GetEnv("XDG_CONFIG_HOME");
  if (xdg && !xdg->empty() && IsAbsPath(*xdg)) return JoinPath({*xdg, "clipwright"});
  auto home = GetEnv("HOME");
  // An unset HOME becomes an empty part, which JoinPath drops, leaving the relative
  // ".config/clipwright".
  return JoinPath({home ? *home : std::string(), ".config", "clipwright"});
}

Result<std::string> ExecutablePath() {
  // readlink does not add a terminator and silently cuts a long target, so a result that fills the
  // buffer is taken as cut and the buffer doubles (256, 512, ...) until the target fits.
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Fail(pathError("readlink", "/proc/self/exe", errno));
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

namespace {

// A regular file the effective user may execute.
bool isExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // AT_EACCESS checks with the effective ids; stat follows links, so a link to an executable
  // regular file counts.
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

}  // namespace

Result<std::string> LookPath(std::string_view name) {
  std::string n(name);
  // A name holding '/' is taken as a path and is not searched; it is returned as given, relative
  // or not.
  if (n.find('/') != std::string::npos) {
    if (isExecutable(n)) return n;
    return Fail(fmt::format("exec: \"{}\": no such executable file", n));
  }
  std::string path = GetEnv("PATH").value_or("");
  std::size_t start = 0;
  // "<=" lets the entry after the last ':' be read; an empty entry ("::", or a trailing ':') is
  // skipped rather than taken as the current folder.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string_view dir = std::string_view(path).substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    std::string candidate = JoinPath({dir, n});
    if (!isExecutable(candidate)) continue;
    // A relative entry such as "rel" or "." that holds a match ends the search with an error
    // instead of going on to later entries.
    if (!IsAbsPath(candidate)) {
      return Fail(fmt::format(
          "exec: \"{}\": cannot run executable found relative to current directory", n));
    }
    return candidate;
  }
  return Fail(fmt::format("exec: \"{}\": executable file not found in $PATH", n));
}

bool Exists(std::string_view path) {
  struct stat st {};
  // stat follows links, so a dangling link counts as absent.
  return ::stat(std::string(path).c_str(), &st) == 0;
}

bool CanWriteDir(std::string_view dir) {
  struct stat st {};
  std::string d(dir);
  if (::stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Creating an entry needs both write and search permission on the folder.
  return ::faccessat(AT_FDCWD, d.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

Result<FileStat> StatPath(std::string_view path) {
  std::string p(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    // ENOTDIR means a parent is no folder ("file/x"), which is reported as nothing there, not as
    // an error.
    if (errno == ENOENT || errno == ENOTDIR) return FileStat{};
    return Fail(pathError("stat", p, errno));
  }
  if (S_ISREG(st.st_mode))
    return FileStat{FileKind::Regular, static_cast<unsigned long long>(st.st_size),
                    static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                    static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                    static_cast<long long>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
  // Folders and other kinds carry zero size, ids and times.
  if (S_ISDIR(st.st_mode)) return FileStat{FileKind::Directory, 0};
  return FileStat{FileKind::Other, 0};
}

Status MakeDirs(std::string_view path, int mode) {
  // Cleaning first makes "a/b/" and "a//b" recurse through parentDir correctly.
  std::string p = CleanPath(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(pathError("mkdir", p, ENOTDIR));
  }
  std::string parent = parentDir(p);
  // Recursion stops at "." and "/", which are taken to exist; an existing non-folder on the way
  // fails with ENOTDIR.
  if (parent != p && parent != "." && parent != "/") {
    auto st2 = MakeDirs(parent, mode);
    if (!st2) return st2;
  }
  // mkdir narrows mode by the umask.
  if (::mkdir(p.c_str(), static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    // Someone else may have made it meanwhile.
    if (err == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(pathError("mkdir", p, err));
  }
  return {};
}

Result<std::string> ReadFile(std::string_view path) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(pathError("open", p, errno));
  std::string out;
  struct stat st {};
  // The size only reserves space; reading always goes to end of file, so files whose stat size is
  // 0 are still read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      closeFd(fd);
      // A folder opens fine with O_RDONLY and fails here with EISDIR, so the error reads "read
      // <path>: is a directory".
      return Fail(pathError("read", p, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  closeFd(fd);
  return out;
}

Status RemoveFile(std::string_view path) {
  std::string p(path);
  // A folder fails unlink and is reported as an error.
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return Fail(pathError("remove", p, errno));
  return {};
}

Result<std::string> MakePrivateDir(std::string_view parent, std::string_view prefix) {
  // An empty parent means the current folder, which also keeps path.back() from running on an
  // empty string.
  const std::string dir(parent.empty() ? "." : parent);
  std::string path = dir;
  if (path.back() != '/') path.push_back('/');
  path.append(prefix);
  path.append("XXXXXX");
  // mkdtemp makes the folder with mode 0700 and fails rather than take an existing name.
  if (::mkdtemp(path.data()) == nullptr) return Fail(pathError("create folder in", dir, errno));
  return path;
}

namespace {

// Empties the folder open as `fd` and closes it; links inside are removed, never followed.
// Returns the first errno met, or 0.
int emptyDir(int fd) {
  // On success the DIR owns fd and closedir closes it; on failure fd is closed here.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    ::close(fd);
    return err;
  }
  int first = 0;
  auto note = [&](int err) {
    if (first == 0) first = err;
  };
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // unlink is tried first: it removes files and every link, a link to a folder included, without
    // following it; only a real folder fails, with EISDIR on Linux or EPERM on other systems, and
    // is then entered.
    if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0 || errno == ENOENT) continue;
    if (errno != EISDIR && errno != EPERM) {
      note(errno);
      continue;
    }
    // O_NOFOLLOW refuses an entry that turned into a link after the failed unlink, so it is noted
    // instead of being entered.
    int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      note(errno);
      continue;
    }
    // The sub-folder's descriptor passes to the recursive call, which closes it; the folder is
    // then removed by name. A failure deeper down is noted but does not stop the siblings.
    if (int err = emptyDir(sub); err != 0) note(err);
    if (::unlinkat(::dirfd(dir), e->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT) note(errno);
  }
  ::closedir(dir);
  return first;
}

}  // namespace

Status RemoveTree(std::string_view path) {
  std::string p(path);
  struct stat st {};
  // lstat, so a link given as the top is removed itself and never entered.
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return Fail(pathError("remove", p, errno));
  }
  if (!S_ISDIR(st.st_mode)) return RemoveFile(p);
  // O_NOFOLLOW: a link swapped in since the lstat is refused, not followed.
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // ELOOP or ENOTDIR means a link or non-folder has taken the folder's place since the lstat;
    // that entry is unlinked instead.
    if (errno == ELOOP || errno == ENOTDIR) return RemoveFile(p);
    if (errno == ENOENT) return {};
    return Fail(pathError("remove", p, errno));
  }
  int err = emptyDir(fd);
  // An error from emptying wins over the rmdir error, which then would only be ENOTEMPTY.
  if (::rmdir(p.c_str()) != 0 && errno != ENOENT && err == 0) err = errno;
  if (err != 0) return Fail(pathError("remove", p, err));
  return {};
}

namespace {

// The file `path` names in the end: symbolic links are followed (also to a target that does
// not exist yet), so a linked file is replaced where it lives and the link stays.
std::string followLinks(std::string path) {
  // At most 40 hops, so a link loop ends; after the last hop the path reached is used as it is.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(4096, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // An unreadable link or a target of 4096 bytes or more stops the walk, and the link's own path
    // is written.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(n));
    // A relative target resolves against the link's folder: link "/d/l" pointing to "x" gives
    // "/d/x".
    path = target.front() == '/' ? target : parentDir(path) + "/" + target;
  }
  return path;
}

}  // namespace

Status WriteFileAtomic(std::string_view path, std::string_view data, int mode) {
  std::string p = followLinks(std::string(path));
  // A file that is there keeps its permission bits; the new one is made with no wider bits
  // than those (the umask may narrow them) and given them exactly once it is in place.
  std::optional<mode_t> keep;
  // Only a regular file's bits are kept, setuid, setgid and sticky included; otherwise the
  // caller's mode is used.
  if (struct stat st {}; ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    keep = st.st_mode & 07777;
    mode = static_cast<int>(*keep);
  }
  // The temporary file is made in the target's own folder, so the final rename stays on one file
  // system.
  auto file = PendingFile::Create(parentDir(p), mode);
  if (!file) return Fail(Error::Wrap(fmt::format("write {}", p), file.error()));
  if (auto st = file->Write(data); !st) return Fail(Error::Wrap(fmt::format("write {}", p), st.error()));
  if (auto st = file->Commit(p, true); !st) {
    return Fail(Error::Wrap(fmt::format("write {}", p), st.error()));
  }
  // chmod after the commit restores bits the umask took away when the temporary file was created.
  if (keep && ::chmod(p.c_str(), *keep) != 0) return Fail(pathError("chmod", p, errno));
  return {};
}

Result<PendingFile> PendingFile::Create(std::string_view dir, int mode) {
  PendingFile f;
  f.dir_ = std::string(dir);
  // An unnamed file leaves nothing behind if the process dies before the commit; it needs
  // /proc to be given a name later.
  if (::access("/proc/self/fd", X_OK) == 0) {
    f.fd_ = ::open(f.dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (f.fd_ >= 0) return f;
    // These errors mean the kernel or file system has no O_TMPFILE, and named files are tried
    // instead; any other error, such as a missing folder, fails.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return Fail(pathError("create temporary file in", f.dir_, errno));
    }
  }
  // Up to 100 random names are tried; only EEXIST leads to another one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = tempName(f.dir_);
    f.fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (f.fd_ >= 0) {
      f.tempPath_ = std::move(name);
      return f;
    }
    if (errno != EEXIST) return Fail(pathError("create temporary file in", f.dir_, errno));
  }
  return Fail(pathError("create temporary file in", f.dir_, EEXIST));
}

// The moved-from object is left with fd -1 and no temporary name, so its destructor does nothing.
PendingFile::PendingFile(PendingFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      dir_(std::move(o.dir_)),
      tempPath_(std::exchange(o.tempPath_, std::string())),
      failed_(o.failed_),
      written_(o.written_),
      flushedTo_(o.flushedTo_) {}

PendingFile& PendingFile::operator=(PendingFile&& o) noexcept {
  if (this != &o) {
    // The file this object holds now is dropped before the other one is taken over.
    Discard();
    fd_ = std::exchange(o.fd_, -1);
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
  // fd_ is -1 after Commit or Discard, so writing then fails.
  if (fd_ < 0) return Fail("write: file is closed");
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // failed_ is never reset, so Commit refuses the file for good.
      failed_ = true;
      return Fail(Error::Wrap("write", Error(errnoText(errno))));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<unsigned long long>(n);
  }
  // Start writeback of large files as they grow, so the flush at the commit has little left.
  constexpr unsigned long long kWritebackStep = 8ull << 20;
  // The check runs once per call after all of data is written: a single 20 MiB write starts
  // writeback of 0 to 20 MiB at once and sets flushedTo_ to 20 MiB. The result of sync_file_range
  // is ignored.
  if (written_ - flushedTo_ >= kWritebackStep) {
    ::sync_file_range(fd_, static_cast<off_t>(flushedTo_),
                      static_cast<off_t>(written_ - flushedTo_), SYNC_FILE_RANGE_WRITE);
    flushedTo_ = written_;
  }
  return {};
}

Status PendingFile::Commit(std::string_view path, bool replace) {
  std::string target(path);
  if (fd_ < 0) return Fail("commit: file is closed");
  if (failed_) return Fail("commit: an earlier write failed");
  // The data is on disk before any name points at it, so a crash never leaves a named but partly
  // written file.
  if (::fdatasync(fd_) != 0) return Fail(Error::Wrap("sync", Error(errnoText(errno))));

  if (tempPath_.empty()) {
    std::string self = fmt::format("/proc/self/fd/{}", fd_);
    if (!replace) {
      // linkat with AT_SYMLINK_FOLLOW on /proc/self/fd/N gives the unnamed file its name; it fails
      // with EEXIST on any entry there, a dangling link included, which is never followed or
      // replaced.
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return Fail(pathError("link", target, errno));
      }
      // The result of close is not checked on this path.
      closeFd(fd_);
      return {};
    }
    // rename is the only atomic replace, and it needs a name to move from.
    for (int attempt = 0;; ++attempt) {
      std::string name = tempName(dir_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        tempPath_ = std::move(name);
        break;
      }
      if (errno != EEXIST || attempt >= 100) return Fail(pathError("link", name, errno));
    }
  }

  if (replace) {
    // rename replaces a file atomically but fails on a folder at the target.
    if (::rename(tempPath_.c_str(), target.c_str()) != 0) {
      return Fail(pathError("rename", target, errno));
    }
  } else if (::link(tempPath_.c_str(), target.c_str()) == 0) {
    ::unlink(tempPath_.c_str());
  } else {
    int err = errno;
    // These errors mean the file system has no hard links; RENAME_NOREPLACE keeps the refusal to
    // replace.
    if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS) return Fail(pathError("link", target, err));
    // A file system without hard links: rename, still refusing to replace.
    if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      return Fail(pathError("rename", target, errno));
    }
  }
  // Cleared before closing, so a later Discard or the destructor never unlinks a name.
  tempPath_.clear();
  if (!closeFd(fd_)) return Fail(pathError("close", target, errno));
  return {};
}

void PendingFile::Discard() {
  // Closing makes an unnamed file vanish; a named temporary file is unlinked. Calling it again
  // does nothing.
  closeFd(fd_);
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

}  // namespace cw::platform
