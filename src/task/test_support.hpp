#pragma once

// Helpers shared by the task tests: an event recorder and polling.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "platform/fs.hpp"
#include "task/manager.hpp"
#include "task/run.hpp"

namespace cw::task::test {

/// Records every event with the time it arrived; the payload is copied, as the app's forwarder
/// serialises it.
class Recorder {
 public:
  struct Event {
    std::string name;
    Json payload;
    std::chrono::steady_clock::time_point at;
  };

  EventCallback Callback() {
    return [this](const std::string& name, const Json& payload) {
      std::lock_guard lock(mu_);
      events_.push_back({name, payload, std::chrono::steady_clock::now()});
    };
  }

  /// Events of one task (by "id" or "taskId"), optionally of one name only.
  std::vector<Event> For(const std::string& id, const std::string& name = "") const {
    std::lock_guard lock(mu_);
    std::vector<Event> out;
    for (const auto& e : events_) {
      const Json& p = e.payload;
      std::string of = p.contains("taskId") ? p["taskId"].get<std::string>()
                                            : p.value("id", std::string());
      if (of == id && (name.empty() || e.name == name)) out.push_back(e);
    }
    return out;
  }

  /// The statuses of the "task:updated" events of one task, in order.
  std::vector<std::string> Statuses(const std::string& id) const {
    std::vector<std::string> out;
    for (const auto& e : For(id, "task:updated")) out.push_back(e.payload["status"]);
    return out;
  }

  std::vector<Event> All() const {
    std::lock_guard lock(mu_);
    return events_;
  }

  std::size_t Size() const {
    std::lock_guard lock(mu_);
    return events_.size();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;  // guarded by mu_
};

/// Polls `done` until it holds or about a minute has passed (sanitizer builds are slow).
inline bool WaitUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

/// The listed copy of one task; an empty record when it is not listed.
inline Task Get(const Manager& m, const std::string& id) {
  for (auto& t : m.List())
    if (t.ID == id) return t;
  return {};
}

inline std::function<bool()> StatusIs(const Manager& m, const std::string& id,
                                      std::string_view status) {
  return [&m, id, status] { return Get(m, id).Status == status; };
}

/// Every entry in the output's folder named like a work folder of task `id` writing `output`.
inline std::vector<std::filesystem::path> WorkDirs(const std::string& output, const std::string& id) {
  const WorkDirName name = WorkDirOf(output, id);
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(platform::PathFromUtf8(name.parent), ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (platform::PathToUtf8(it->path().filename()).starts_with(name.prefix)) out.push_back(it->path());
  return out;
}

}  // namespace cw::task::test
