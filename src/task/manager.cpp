#include "task/manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include "common/i18n.hpp"
#include "common/log.hpp"
#include "task/run.hpp"
#include "task/state.hpp"

namespace cw::task {

namespace {

// Standard 36-character text form of a random version-4 UUID.
std::string newUUID(std::random_device& rd) {
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t r = rd();
    for (std::size_t k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

std::shared_ptr<Task> findLocked(const State& s, const std::string& id) {
  for (const auto& t : s.tasks)
    if (t->ID == id) return t;
  return nullptr;
}

// A task's record without its log lines and cancel function, for checks and saving.
Task dataOf(const Task& t) {
  Task d;
  d.ID = t.ID;
  d.Type = t.Type;
  d.InputFile = t.InputFile;
  d.OutputFile = t.OutputFile;
  d.Status = t.Status;
  d.Progress = t.Progress;
  d.Encode = t.Encode;
  d.Remux = t.Remux;
  d.Subtitle = t.Subtitle;
  d.Args = t.Args;
  d.Error = t.Error;
  d.Warnings = t.Warnings;
  d.CreatedAt = t.CreatedAt;
  d.CompletedAt = t.CompletedAt;
  d.QueueSeq = t.QueueSeq;
  return d;
}

void workerDone(State& s) {
  std::lock_guard lock(s.mu);
  if (--s.workers == 0) s.idle.notify_all();
}

// Starts `body` on a detached thread that holds the state alive; the caller holds mu and has
// counted the worker. Empty, or why no thread could be made (the count is then taken back).
template <class F>
std::string spawnLocked(State& s, F body) {
  try {
    std::thread(std::move(body)).detach();
    return "";
  } catch (const std::system_error& e) {
    if (--s.workers == 0) s.idle.notify_all();
    return e.code().message();
  }
}

void workerLoop(const std::shared_ptr<State>& s, std::shared_ptr<Task> t);

// Hands a task that holds a slot and is marked running to a new worker thread; ends it as a
// run that could not start when no thread can be made. Caller holds mu.
void launchLocked(const std::shared_ptr<State>& s, const std::shared_ptr<Task>& t) {
  ++s->workers;
  std::string why = spawnLocked(*s, [s, t] { workerLoop(s, t); });
  if (why.empty()) return;
  --s->active;
  t->Status = StatusFailed;
  t->Error = i18n::Tr(i18n::Msg::JobFailed, JobLabel(t->Type), "start worker thread: " + why);
  t->CompletedAt = std::chrono::system_clock::now();
  s->emitLocked(EventUpdated, ToJson(*t));
}

// The waiting task earliest in the list, marked running and holding a slot, when a slot is
// free. Caller holds mu.
std::shared_ptr<Task> takeNextLocked(State& s) {
  if (s.active >= s.limit || s.waiting.empty()) return nullptr;
  auto it = std::min_element(s.waiting.begin(), s.waiting.end(),
                             [&](const auto& a, const auto& b) {
                               return std::find(s.tasks.begin(), s.tasks.end(), a) <
                                      std::find(s.tasks.begin(), s.tasks.end(), b);
                             });
  auto t = *it;
  s.waiting.erase(it);
  t->Status = StatusRunning;
  ++s.active;
  s.emitLocked(EventUpdated, ToJson(*t));
  return t;
}

// Starts waiting tasks while slots are free. Caller holds mu.
void fillSlotsLocked(const std::shared_ptr<State>& s) {
  while (auto t = takeNextLocked(*s)) launchLocked(s, t);
}

// Starts a pending task at once when a slot is free and nobody waits before it, else queues
// it. Caller holds mu.
void startLocked(const std::shared_ptr<State>& s, const std::shared_ptr<Task>& t) {
  if (s->active < s->limit && s->waiting.empty()) {
    t->Status = StatusRunning;
    ++s->active;
    s->emitLocked(EventUpdated, ToJson(*t));
    launchLocked(s, t);
    return;
  }
  t->Status = StatusQueued;
  t->QueueSeq = ++s->queueSeq;
  s->waiting.push_back(t);
  s->emitLocked(EventUpdated, ToJson(*t));
}

// Runs `t`, then on the same thread the next waiting task while its slot stays free.
void workerLoop(const std::shared_ptr<State>& s, std::shared_ptr<Task> t) {
  while (t) {
    runTask(s, t);
    std::lock_guard lock(s->mu);
    --s->active;
    t = takeNextLocked(*s);
  }
  workerDone(*s);
}

}  // namespace

Manager::Manager(std::shared_ptr<const ffmpeg::Executor> exec, std::string hwAccel,
                 std::shared_ptr<media::InfoCache> probes)
    : s_(std::make_shared<State>(std::move(exec), std::move(hwAccel),
                                 probes ? std::move(probes) : std::make_shared<media::InfoCache>())) {}

Manager::~Manager() {
  // Waiting tasks never start; no event, as the receiver may be going too.
  std::lock_guard lock(s_->mu);
  s_->waiting.clear();
}

void Manager::SetEventCallback(EventCallback cb) {
  std::lock_guard lock(s_->mu);
  s_->onEvent = std::move(cb);
}

void Manager::SetChangeCallback(std::function<void()> cb) {
  std::lock_guard lock(s_->mu);
  s_->onChange = std::move(cb);
}

void Manager::SetStallLimit(std::chrono::seconds limit) {
  std::lock_guard lock(s_->mu);
  s_->stallLimit = limit;
}

void Manager::Restore(std::vector<Task> tasks) {
  std::lock_guard lock(s_->mu);
  for (auto& t : tasks) {
    auto rec = std::make_shared<Task>(std::move(t));
    rec->Cancel = nullptr;
    rec->QueueSeq = 0;
    if (!IsFinal(rec->Status)) rec->Status = std::string(StatusPending);
    s_->tasks.push_back(std::move(rec));
  }
}

std::vector<std::string> Manager::ClearFinished() {
  std::lock_guard lock(s_->mu);
  std::vector<std::string> gone;
  std::erase_if(s_->tasks, [&](const std::shared_ptr<Task>& t) {
    if (!IsFinal(t->Status)) return false;
    gone.push_back(t->ID);
    return true;
  });
  if (!gone.empty()) s_->changedLocked();
  return gone;
}

void Manager::Interrupt() {
  std::lock_guard lock(s_->mu);
  for (const auto& t : s_->waiting) {
    t->Status = std::string(StatusPending);
    s_->emitLocked(EventUpdated, UpdatedPayload(*t));
  }
  s_->waiting.clear();
  for (const auto& t : s_->tasks) {
    if (t->Status != StatusRunning && t->Status != StatusPaused) continue;
    if (t->Cancel) t->Cancel();
    t->Status = std::string(StatusInterrupted);
    t->CompletedAt = std::chrono::system_clock::now();
    s_->emitLocked(EventUpdated, UpdatedPayload(*t));
  }
}

int Manager::ActiveCount() const {
  std::lock_guard lock(s_->mu);
  int n = 0;
  for (const auto& t : s_->tasks)
    n += t->Status == StatusRunning || t->Status == StatusPaused || t->Status == StatusQueued;
  return n;
}

void Manager::SetHWAccel(std::string name) {
  std::lock_guard lock(s_->mu);
  s_->hwAccel = std::move(name);
}

Result<std::string> Manager::Add(Task t) { return Add(std::move(t), nullptr); }

Result<std::string> Manager::Add(Task t, const Gate& gate) {
  auto rec = std::make_shared<Task>(std::move(t));
  std::lock_guard lock(s_->mu);
  if (gate) {
    std::vector<Task> others;
    others.reserve(s_->tasks.size());
    for (const auto& o : s_->tasks) others.push_back(dataOf(*o));
    if (std::string why = gate(*rec, others); !why.empty()) return Fail(why);
  }
  rec->ID = newUUID(s_->random).substr(0, 8);
  rec->Status = StatusPending;
  rec->CreatedAt = std::chrono::system_clock::now();
  rec->Cancel = nullptr;  // a cancel function only ever comes from this task's own run
  // What only a run sets starts empty, whatever the page sent.
  rec->CompletedAt.reset();
  rec->Error.clear();
  rec->Warnings.clear();
  rec->Logs.clear();
  rec->Args.clear();
  rec->Progress = {};
  s_->tasks.push_back(rec);
  s_->emitLocked(EventUpdated, ToJson(*rec));
  return rec->ID;
}

Status Manager::SetLimit(int limit) {
  if (limit < kMinLimit || limit > kMaxLimit)
    return Fail(fmt::format("limit {} is out of range {}..{}", limit, kMinLimit, kMaxLimit));
  std::lock_guard lock(s_->mu);
  s_->limit = limit;
  fillSlotsLocked(s_);
  return {};
}

int Manager::Limit() const {
  std::lock_guard lock(s_->mu);
  return s_->limit;
}

Status Manager::Start(const std::string& id) {
  std::lock_guard lock(s_->mu);
  auto t = findLocked(*s_, id);
  if (!t) return Fail(fmt::format("task {} not found", id));
  if (t->Status != StatusPending) return Fail(fmt::format("task {} is not pending", id));
  startLocked(s_, t);
  return {};
}

void Manager::StartAll() {
  std::lock_guard lock(s_->mu);
  // A copy: a task that fails to launch stays in the list, but the loop must not see changes.
  auto tasks = s_->tasks;
  for (const auto& t : tasks)
    if (t->Status == StatusPending) startLocked(s_, t);
}

void Manager::Stop() {
  std::lock_guard lock(s_->mu);
  for (const auto& t : s_->waiting) {
    t->Status = StatusPending;
    s_->emitLocked(EventUpdated, ToJson(*t));
  }
  s_->waiting.clear();
}

namespace {

// Cancels a task that has not ended; caller holds mu.
void cancelLocked(State& s, const std::shared_ptr<Task>& t) {
  // A kill ends a stopped child too; the run learns of it as of any other end.
  if (t->Cancel) t->Cancel();
  std::erase(s.waiting, t);  // a waiting task is taken out before it can start
  // The killed run lets go of its output now, so a retry may write there at once.
  std::erase_if(s.claims, [&](const OutputClaim& c) { return c.taskId == t->ID; });
  t->CompletedAt = std::chrono::system_clock::now();
  t->Status = StatusCanceled;
  s.emitLocked(EventUpdated, UpdatedPayload(*t));
}

}  // namespace

Status Manager::Cancel(const std::string& id) {
  std::lock_guard lock(s_->mu);
  auto t = findLocked(*s_, id);
  if (!t) return Fail(fmt::format("task {} not found", id));
  if (IsFinal(t->Status)) return Fail(fmt::format("cannot cancel task in status {}", t->Status));
  cancelLocked(*s_, t);
  return {};
}

std::vector<std::string> Manager::CancelAll() {
  std::lock_guard lock(s_->mu);
  std::vector<std::string> ids;
  // A copy: a task may not leave the list here, but the loop must not see changes.
  auto tasks = s_->tasks;
  for (const auto& t : tasks) {
    if (t->Status != StatusRunning && t->Status != StatusPaused && t->Status != StatusQueued)
      continue;
    cancelLocked(*s_, t);
    ids.push_back(t->ID);
  }
  return ids;
}

Status Manager::Pause(const std::string& id) {
  std::lock_guard lock(s_->mu);
  auto t = findLocked(*s_, id);
  if (!t) return Fail(fmt::format("task {} not found", id));
  if (t->Status != StatusRunning) return Fail(fmt::format("cannot pause task in status {}", t->Status));
  // Between two children (a probe, a finished extraction) there is none to stop: the run's next
  // child is stopped as it starts.
  if (t->Suspend) {
    if (auto st = t->Suspend(true); !st) return Fail(Error::Wrap("pause", st.error()));
  }
  t->Status = StatusPaused;
  t->PausedAt = std::chrono::steady_clock::now();
  s_->emitLocked(EventUpdated, UpdatedPayload(*t));
  return {};
}

Status Manager::Resume(const std::string& id) {
  std::lock_guard lock(s_->mu);
  auto t = findLocked(*s_, id);
  if (!t) return Fail(fmt::format("task {} not found", id));
  if (t->Status != StatusPaused) return Fail(fmt::format("cannot resume task in status {}", t->Status));
  if (t->Suspend) {
    if (auto st = t->Suspend(false); !st) return Fail(Error::Wrap("resume", st.error()));
  }
  if (t->PausedAt) t->PausedFor += std::chrono::steady_clock::now() - *t->PausedAt;
  t->PausedAt.reset();
  t->Status = StatusRunning;
  s_->emitLocked(EventUpdated, UpdatedPayload(*t));
  return {};
}

Status Manager::Move(const std::string& id, int position) {
  if (position < 0) return Fail(fmt::format("position {} is below 0", position));
  std::lock_guard lock(s_->mu);
  auto waits = [](const Task& t) { return t.Status == StatusPending || t.Status == StatusQueued; };
  auto it = std::find_if(s_->tasks.begin(), s_->tasks.end(), [&](const auto& t) { return t->ID == id; });
  if (it == s_->tasks.end()) return Fail(fmt::format("task {} not found", id));
  if (!waits(**it)) return Fail(fmt::format("cannot move task in status {}", (*it)->Status));
  auto t = *it;
  const auto was = it - s_->tasks.begin();
  s_->tasks.erase(it);
  // Before the position-th other waiting task; past the end, just after the last one.
  auto at = s_->tasks.end();
  auto lastWaiting = s_->tasks.end();
  int seen = 0;
  for (auto p = s_->tasks.begin(); p != s_->tasks.end(); ++p) {
    if (!waits(**p)) continue;
    if (seen++ == position) {
      at = p;
      break;
    }
    lastWaiting = p;
  }
  if (at == s_->tasks.end())
    at = lastWaiting == s_->tasks.end() ? s_->tasks.begin() + was : lastWaiting + 1;
  s_->tasks.insert(at, t);
  Json ids = Json::array();
  for (const auto& o : s_->tasks) ids.push_back(o->ID);
  s_->emitLocked(EventOrder, Json{{"ids", std::move(ids)}});
  s_->changedLocked();
  return {};
}

Status Manager::Remove(const std::string& id) {
  std::lock_guard lock(s_->mu);
  for (auto it = s_->tasks.begin(); it != s_->tasks.end(); ++it) {
    if ((*it)->ID != id) continue;
    if ((*it)->Status == StatusRunning || (*it)->Status == StatusPaused)
      return Fail(fmt::format("cannot remove {} task", (*it)->Status));
    if ((*it)->Cancel) (*it)->Cancel();
    std::erase(s_->waiting, *it);
    s_->tasks.erase(it);
    s_->changedLocked();
    return {};
  }
  return Fail(fmt::format("task {} not found", id));
}

std::vector<Task> Manager::List() const {
  std::lock_guard lock(s_->mu);
  std::vector<Task> out;
  out.reserve(s_->tasks.size());
  for (const auto& t : s_->tasks) {
    out.push_back(*t);
    out.back().Cancel = nullptr;  // copies are data; only the manager terminates runs
  }
  return out;
}

std::vector<Task> Manager::Records() const {
  std::lock_guard lock(s_->mu);
  std::vector<Task> out;
  out.reserve(s_->tasks.size());
  for (const auto& t : s_->tasks) out.push_back(dataOf(*t));
  return out;
}

bool Manager::WaitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(s_->mu);
  return s_->idle.wait_for(lock, timeout, [&] { return s_->workers == 0; });
}

}  // namespace cw::task
