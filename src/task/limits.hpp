#pragma once

// How many tasks may run at once: the queue's bounds, also those of the saved setting and of the
// page's choices (which it reads through GetRules).
namespace cw::task {

inline constexpr int kMinLimit = 1;
inline constexpr int kMaxLimit = 8;
inline constexpr int kDefaultLimit = 2;

}  // namespace cw::task
