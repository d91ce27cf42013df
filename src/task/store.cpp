/*
 * Saves the task list and per-task logs in the data folder, and reads the list back at start.
 * Recover parses the saved file, turns unfinished tasks into pending, interrupted or failed ones,
 * and moves an unreadable file aside. Changed, Log and Forget only record work under mu_ and wake
 * the store's thread. Its loop decides when to call writePending, which takes everything pending
 * and does the I/O with mu_ released. Flush runs that same writePending on the caller's thread,
 * and writing_ keeps the two threads from writing at once.
 */
#include "task/store.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "common/i18n.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "task/run.hpp"

namespace cw::task {

namespace {

// Task IDs become file names: only plain characters.
bool safeId(std::string_view id) {
  // Each id is checked here before it is used in a log file's name, so no separator or dot can get
  // into a path.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool knownStatus(std::string_view s) {
  return s == StatusPending || s == StatusQueued || s == StatusRunning || s == StatusPaused ||
         IsFinal(s);
}

// The saved tasks, or why the text is not a task list of this version.
Result<std::vector<Task>> parseTaskFile(std::string_view text) {
  auto doc = ParseJson(text);
  if (!doc) return Fail(doc.error());
  if (!doc->is_object()) return Fail("not a task list");
  // Missing, non-integer or different versions all fail, so the caller moves the file aside
  // instead of guessing at the format.
  const Json* version = doc->contains("version") ? &(*doc)["version"] : nullptr;
  if (version == nullptr || !version->is_number_integer())
    return Fail("no version number");
  if (version->get<long long>() != kTaskFileVersion)
    return Fail(fmt::format("version {} is not {}", version->get<long long>(), kTaskFileVersion));
  const Json* list = doc->contains("tasks") ? &(*doc)["tasks"] : nullptr;
  if (list == nullptr || !list->is_array()) return Fail("no list of tasks");
  std::vector<Task> out;
  out.reserve(list->size());
  for (const auto& item : *list) {
    auto t = TaskFromJson(item);
    // Task numbers in errors count from 1, so the third record is reported as "task 3".
    if (!t) return Fail(Error::Wrap(fmt::format("task {}", out.size() + 1), t.error()));
    if (!safeId(t->ID)) return Fail(fmt::format("task {}: bad id", out.size() + 1));
    if (!knownStatus(t->Status))
      return Fail(fmt::format("task {}: unknown status {}", out.size() + 1, t->Status));
    // Saved records carry no log lines; logs live in their own files and ReadLog gives them back.
    t->Logs.clear();
    out.push_back(std::move(*t));
  }
  return out;
}

// Puts a file that cannot be read out of the way under a name no later file takes.
Result<std::string> moveAside(const std::string& path) {
  return platform::MoveAside(path, log::LocalTime("%Y%m%d-%H%M%S"));
}

// Removes the work folders a run of `t` left when the program ended under it. Only entries of
// the folder's own name count, and links among them are removed, never followed.
void removeWorkDirs(const Task& t) {
  if (t.OutputFile.empty()) return;
  const WorkDirName name = WorkDirOf(t.OutputFile, t.ID);
  namespace fs = std::filesystem;
  std::error_code ec;
  // An error opening or stepping through the folder just ends the loop: leftovers stay and nothing
  // is reported.
  fs::directory_iterator it(platform::PathFromUtf8(name.parent), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!platform::PathToUtf8(it->path().filename()).starts_with(name.prefix)) continue;
    std::error_code kindEc;
    const auto kind = it->symlink_status(kindEc).type();
    // Only directories or links whose names start with the prefix are touched; plain files and
    // entries whose type cannot be read are skipped.
    if (kindEc || (kind != fs::file_type::symlink && kind != fs::file_type::directory)) continue;
    // RemoveTree takes a link away itself and never enters it.
    if (Status gone = platform::RemoveTree(platform::PathToUtf8(it->path())); !gone)
      log::Errorf("[tasks] leftover of task {} not removed: {}", t.ID, gone.error().message());
  }
}

bool inputGone(const std::string& path) {
  // Only a confirmed missing file counts; a stat error leaves the task as it was.
  auto st = platform::StatPath(path);
  return st && st->Kind == platform::FileKind::Missing;
}

// The last `limit` bytes of `text`, from the start of a line.
std::string_view tail(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // With "one\ntwo\nthree" and a limit of 7, cut is "o\nthree" and "three" is returned. A cut with
  // no newline comes back starting mid-line.
  std::string_view cut = text.substr(text.size() - limit);
  auto nl = cut.find('\n');
  return nl == std::string_view::npos ? cut : cut.substr(nl + 1);
}

}  // namespace

std::string TaskFileText(const std::vector<Task>& tasks) {
  Json list = Json::array();
  for (const auto& t : tasks) {
    Json j = UpdatedPayload(t);
    // The queue place is not saved; recovered queued tasks come back as pending without one.
    j.erase("queueSeq");
    list.push_back(std::move(j));
  }
  Json doc = Json::object();
  doc["version"] = kTaskFileVersion;
  doc["tasks"] = std::move(list);
  return DumpJson(doc);
}

Recovered Recover(const std::string& dir) {
  Recovered out;
  const std::string path = platform::JoinPath({dir, kTaskFileName});
  auto st = platform::StatPath(path);
  // A stat error does not mean the file is missing, so reading is still tried, and a failed read
  // is treated like a damaged file.
  if (st && st->Kind == platform::FileKind::Missing) return out;
  auto text = platform::ReadFile(path);
  auto tasks = text ? parseTaskFile(*text) : Result<std::vector<Task>>(Fail(text.error()));
  if (!tasks) {
    auto aside = moveAside(path);
    log::Errorf("[tasks] {} cannot be read: {}; {}", path, tasks.error().message(),
                aside ? "kept as " + *aside : "left in place: " + aside.error().message());
    out.Problem = aside ? i18n::Tr(i18n::Msg::RecoveryUnreadableKept, tasks.error().message(), *aside)
                        : i18n::Tr(i18n::Msg::RecoveryUnreadable, tasks.error().message());
    return out;
  }
  for (auto& t : *tasks) {
    if (IsFinal(t.Status)) {
      out.Tasks.push_back(std::move(t));
      continue;
    }
    // Counts every task that had not ended, whatever status it gets below.
    ++out.Unfinished;
    if (t.Status == StatusRunning || t.Status == StatusPaused) {
      t.Status = std::string(StatusInterrupted);
      removeWorkDirs(t);
    } else {
      t.Status = std::string(StatusPending);
      t.Progress = {};
    }
    // Runs after the status change above, so a missing input overrides both interrupted and
    // pending.
    if (inputGone(t.InputFile)) {
      t.Status = std::string(StatusFailed);
      t.Error = i18n::Tr(i18n::Msg::InputGone, t.InputFile);
    }
    out.Tasks.push_back(std::move(t));
  }
  return out;
}

Store::Store(std::string dir, Snapshot snapshot, std::chrono::milliseconds interval)
    : dir_(std::move(dir)), snapshot_(std::move(snapshot)), interval_(interval) {
  // Started last in the body, so every member exists before loop reads them.
  thread_ = std::thread([this] { loop(); });
}

Store::~Store() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  // loop returns only once nothing is pending, so the join waits for a final write.
  thread_.join();
}

void Store::Changed() {
  {
    std::lock_guard lock(mu_);
    dirty_ = true;
  }
  wake_.notify_all();
}

void Store::Log(const std::string& id, std::string_view line) {
  if (!safeId(id)) return;
  bool first = false;
  {
    std::lock_guard lock(mu_);
    first = logs_.empty();
    auto& pending = logs_[id];
    pending.append(line);
    pending.push_back('\n');
    // A flood between two writes keeps only what the file would keep anyway.
    if (pending.size() > 2 * kLogKeptBytes) pending = std::string(tail(pending, kLogKeptBytes));
  }
  // Later lines ride along with the first one's interval.
  if (first) wake_.notify_all();
}

void Store::Forget(const std::string& id) {
  if (!safeId(id)) return;
  {
    std::lock_guard lock(mu_);
    // Drops unwritten lines so they are not appended to a log that is about to be removed;
    // forgotten_ is due at once, with no interval wait.
    logs_.erase(id);
    forgotten_.push_back(id);
  }
  wake_.notify_all();
}

void Store::Flush() {
  std::unique_lock lock(mu_);
  // Returns at once only when nothing is pending and no write is running; otherwise waits out the
  // running write and then writes the rest.
  if (!dirty_ && logs_.empty() && forgotten_.empty() && !writing_) return;
  // Written here, on the caller's thread, so it never waits for the interval.
  written_.wait(lock, [&] { return !writing_; });
  writePending(lock);
}

std::optional<std::vector<std::string>> Store::ReadLog(const std::string& id) const {
  if (!safeId(id)) return std::nullopt;
  std::string text;
  if (auto saved = platform::ReadFile(logPath(id))) text = std::string(tail(*saved, kLogKeptBytes));
  {
    std::lock_guard lock(mu_);
    // Lines not yet appended are added after the file's tail, so a line just logged is already
    // readable.
    if (auto it = logs_.find(id); it != logs_.end()) text += it->second;
  }
  if (text.empty()) return std::nullopt;
  std::vector<std::string> lines = text::SplitLines(text);
  return lines;
}

std::uint64_t Store::Writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

void Store::loop() {
  std::unique_lock lock(mu_);
  auto due = [&] { return stop_ || dirty_ || !forgotten_.empty(); };
  for (;;) {
    // Log lines alone wait for the interval; nothing at all waits without waking.
    wake_.wait(lock, [&] { return due() || !logs_.empty(); });
    // Only log lines are pending: they wait up to one interval, and list changes, removals or stop
    // arriving in the meantime end the wait early.
    if (!due()) wake_.wait_for(lock, interval_, due);
    // At most one write of the list per interval; the changes of the wait ride along.
    if (dirty_ && !stop_) wake_.wait_until(lock, last_ + interval_, [&] { return stop_; });
    if (writing_) {
      written_.wait(lock, [&] { return !writing_; });
      continue;
    }
    if (dirty_ || !logs_.empty() || !forgotten_.empty()) writePending(lock);
    // Stops only after stop_ is set and a pass has left nothing pending.
    if (stop_ && !dirty_ && logs_.empty() && forgotten_.empty()) return;
  }
}

void Store::writePending(std::unique_lock<std::mutex>& lock) {
  const bool list = dirty_;
  dirty_ = false;
  auto logs = std::move(logs_);
  // Clears the moved-from containers so they are known to be empty while new entries come in
  // during the write.
  logs_.clear();
  auto gone = std::move(forgotten_);
  forgotten_.clear();
  writing_ = true;
  // Callers can keep adding lines and changes during the I/O; they go into the next batch, and
  // snapshot_ is called without mu_ held.
  lock.unlock();

  if (list) {
    const std::string text = TaskFileText(snapshot_());
    Status made = platform::MakeDirs(dir_, 0700);
    Status saved = made ? platform::WriteFileAtomic(platform::JoinPath({dir_, kTaskFileName}), text, 0600)
                        : made;
    if (!saved) log::Errorf("[tasks] task list not saved: {}", saved.error().message());
  }
  for (const auto& [id, text] : logs) appendLog(id, text);
  for (const auto& id : gone) {
    std::error_code ec;
    std::filesystem::remove(platform::PathFromUtf8(logPath(id)), ec);
  }

  lock.lock();
  writing_ = false;
  if (list) {
    // Counted and timed on every list attempt, including one whose save failed, so a failing disk
    // still waits out the interval.
    ++writes_;
    last_ = std::chrono::steady_clock::now();
  }
  written_.notify_all();
}

std::string Store::logPath(const std::string& id) const {
  return platform::JoinPath({dir_, kLogFolderName, id + ".log"});
}

void Store::appendLog(const std::string& id, const std::string& text) {
  const std::string path = logPath(id);
  std::string why;
  if (Status made = platform::MakeDirs(platform::JoinPath({dir_, kLogFolderName}), 0700); !made) {
    why = made.error().message();
  } else {
    std::ofstream out(platform::PathFromUtf8(path), std::ios::binary | std::ios::app);
    out << text;
    out.flush();
    if (!out) why = "write failed";
  }
  if (why.empty()) {
    // Cut back to the kept size once it grew a quarter past it, not on every line.
    std::error_code ec;
    auto size = std::filesystem::file_size(platform::PathFromUtf8(path), ec);
    // With kLogKeptBytes at 1048576, the file is cut back only when it grows past 1310720 bytes.
    if (ec || size <= kLogKeptBytes + kLogKeptBytes / 4) return;
    auto all = platform::ReadFile(path);
    if (!all) return;
    if (Status kept = platform::WriteFileAtomic(path, tail(*all, kLogKeptBytes), 0600); !kept)
      why = kept.error().message();
    else
      return;
  }
  // failedLogs_ is never reset, so each id gets at most one error line for the store's lifetime.
  if (failedLogs_[id]) return;
  failedLogs_[id] = true;
  log::Errorf("[tasks] log of task {} not saved: {}", id, why);
}

}  // namespace cw::task
