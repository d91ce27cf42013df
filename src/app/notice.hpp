#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace cw::app {

/// A task that has just ended, as a desktop notification tells of it.
struct Ended {
  std::string File;   // the input's file name, without its folder
  bool Done = false;  // else failed
  std::string Why;    // first line of the error of a failed task
};

/// The title and body of a notification.
struct NoticeText {
  std::string Title;
  std::string Body;
};

/// The text for tasks that ended together, in the order they ended: one task names its file and
/// how it ended; several are summed up, with their files listed (at most five).
NoticeText EndNotice(const std::vector<Ended>& ended);

/// Gathers the ends of tasks from "task:updated" payloads: an end within `together` of the one
/// before it joins that one's notification. Any thread.
class EndNotices {
 public:
  explicit EndNotices(std::chrono::milliseconds together = std::chrono::seconds(2))
      : together_(together) {}

  /// What to show for this payload, and whether it replaces the last notification; nothing
  /// for payloads that are not the end of a task (a cancelled task ends by the user's hand).
  struct Show {
    NoticeText Text;
    bool Replace = false;
  };
  std::optional<Show> Take(const Json& payload,
                           std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  const std::chrono::milliseconds together_;
  std::mutex mu_;
  std::vector<Ended> batch_;                          // guarded by mu_
  std::chrono::steady_clock::time_point lastEnd_{};  // guarded by mu_
};

}  // namespace cw::app
