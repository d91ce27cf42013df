/*
 * Turns task-end reports into notice text: EndNotices::Take parses one report and adds it to a
 * batch of ends that arrived close together, and EndNotice words that batch as a title and body.
 */
#include "app/notice.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "common/i18n.hpp"

namespace cw::app {

namespace {

constexpr std::size_t kListed = 5;

using i18n::Msg;
using i18n::Tr;

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

}  // namespace

NoticeText EndNotice(const std::vector<Ended>& ended) {
  if (ended.empty()) return {};
  if (ended.size() == 1) {
    const Ended& e = ended[0];
    if (e.Done) return {Tr(Msg::NoticeDone, e.File), Tr(Msg::NoticeDoneBody)};
    // A failed end with no reason falls back to the generic failed text.
    return {Tr(Msg::NoticeFailed, e.File), e.Why.empty() ? Tr(Msg::Failed) : e.Why};
  }
  std::size_t done = 0;
  for (const auto& e : ended) done += e.Done ? 1 : 0;
  std::size_t failed = ended.size() - done;
  std::string title = i18n::TrCount(Msg::NoticeEnded, static_cast<long long>(ended.size()));
  if (done > 0 && failed > 0) {
    title += Tr(Msg::NoticeMixed, done, failed);
  } else {
    title += Tr(failed > 0 ? Msg::NoticeAllFailed : Msg::NoticeAllDone);
  }
  std::string body;
  for (std::size_t i = 0; i < ended.size() && i < kListed; ++i) {
    if (i > 0) body += '\n';
    body += fmt::format("{} {}", Tr(ended[i].Done ? Msg::Done : Msg::Failed), ended[i].File);
  }
  // For example, eight ends list five lines and then a note for the remaining 3.
  if (ended.size() > kListed) body += "\n" + Tr(Msg::NoticeMore, ended.size() - kListed);
  return {std::move(title), std::move(body)};
}

std::optional<EndNotices::Show> EndNotices::Take(const Json& payload,
                                                 std::chrono::steady_clock::time_point now) {
  if (!payload.is_object()) return std::nullopt;
  auto text = [&](const char* key) {
    auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string status = text("status");
  if (status != "done" && status != "failed") return std::nullopt;
  Ended e;
  e.File = std::filesystem::path(text("inputFile")).filename().string();
  e.Done = status == "done";
  // Only the error's first line is kept, so a multi-line message stays short.
  if (!e.Done) e.Why = firstLine(text("error"));

  std::lock_guard lock(mu_);
  // An end joins the batch when it comes within together_ of the previous end; otherwise the batch
  // restarts, so a lone end after a gap gets the single-file wording.
  bool together = !batch_.empty() && now - lastEnd_ <= together_;
  if (!together) batch_.clear();
  batch_.push_back(std::move(e));
  lastEnd_ = now;
  return Show{EndNotice(batch_), together};
}

}  // namespace cw::app
