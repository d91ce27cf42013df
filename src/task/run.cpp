#include "task/run.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "media/probe.hpp"
#include "platform/fs.hpp"
#include "task/charset.hpp"
#include "task/state.hpp"

namespace cw::task {

namespace fs = std::filesystem;

std::string_view JobLabel(std::string_view type) {
  if (type == TypeEncode) return "转码";
  if (type == TypeRemux) return "封装";
  if (type == TypeBurnSubtitle) return "字幕烧录";
  return "任务";
}

std::vector<std::string> BuildArgs(const Task& t, const std::string& hwAccel,
                                   const ffmpeg::SubCharsets& charsets, std::int64_t inputStreams) {
  if (t.Type == TypeEncode) return ffmpeg::BuildEncodeArgs(t.InputFile, t.OutputFile, hwAccel, t.Encode);
  if (t.Type == TypeRemux) {
    static const std::vector<std::int64_t> noStreams;
    static const std::vector<std::string> noFiles;
    return ffmpeg::BuildRemuxArgs(t.InputFile, t.OutputFile, hwAccel, t.Remux.OutputFormat,
                                  t.Remux.MapStreams.value_or(noStreams),
                                  t.Remux.SubFiles.value_or(noFiles),
                                  t.Remux.AudioFiles.value_or(noFiles), charsets, inputStreams);
  }
  if (t.Type == TypeBurnSubtitle) {
    static const std::vector<ffmpeg::SubTrack> noTracks;
    return ffmpeg::BuildSubtitleArgs(t.InputFile, t.OutputFile,
                                     t.Subtitle.Subtitles.value_or(noTracks), hwAccel, t.Encode,
                                     charsets);
  }
  return {};
}

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// Same file: by device and inode when both exist, else by resolved path.
bool sameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  const fs::path pa = platform::PathFromUtf8(a), pb = platform::PathFromUtf8(b);
  if (fs::exists(pa, ec) && fs::exists(pb, ec)) {
    bool eq = fs::equivalent(pa, pb, ec);
    if (!ec) return eq;
  }
  fs::path ca = fs::weakly_canonical(fs::absolute(pa, ec), ec);
  if (ec) return false;
  fs::path cb = fs::weakly_canonical(fs::absolute(pb, ec), ec);
  if (ec) return false;
  return ca == cb;
}

// Every file the job reads besides its output.
std::vector<std::string> jobInputsLocked(const Task& t) {
  std::vector<std::string> in{t.InputFile};
  if (t.Type == TypeRemux) {
    for (const auto& f : t.Remux.SubFiles.value_or(std::vector<std::string>{})) in.push_back(f);
    for (const auto& f : t.Remux.AudioFiles.value_or(std::vector<std::string>{})) in.push_back(f);
  } else if (t.Type == TypeBurnSubtitle && t.Subtitle.Subtitles) {
    for (const auto& s : *t.Subtitle.Subtitles)
      if (s.Source != "internal") in.push_back(s.FilePath);
  }
  return in;
}

bool canceled(const State& s, const Task& t) {
  std::lock_guard lock(s.mu);
  return t.Status == StatusCanceled;
}

void completeTask(State& s, Task& t, bool success, const std::string& message) {
  std::lock_guard lock(s.mu);
  if (t.Status == StatusCanceled) return;
  if (success) {
    t.Status = StatusDone;
    t.Progress.Percent = 100;
  } else {
    t.Status = StatusFailed;
    t.Error = message;
  }
  t.CompletedAt = std::chrono::system_clock::now();
  s.emitLocked(EventUpdated, ToJson(t));
  s.emitLocked(EventProgress, ProgressPayload(t.ID, t.Progress));
}

void removeFiles(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    std::error_code ec;
    fs::remove(platform::PathFromUtf8(p), ec);  // nothing to do about a file that will not go
  }
}

// What one run holds until it ends: its temporary files and its claim on the output.
class RunScope {
 public:
  RunScope(State& s, Task& t) : s_(s), t_(t) {}
  ~RunScope() { release(); }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

  void addTemp(std::string path) { temps_.push_back(std::move(path)); }

  /// Deletes the temporary files and gives up the output, then finishes the task, so that a
  /// task reported finished has nothing left behind.
  void finish(bool success, const std::string& message) {
    release();
    completeTask(s_, t_, success, message);
  }
  /// Refuses an output that is one of the job's inputs or that another run writes; otherwise
  /// claims it for this run. Empty on success, else the reason.
  std::string claimOutput() {
    std::lock_guard lock(s_.mu);
    for (const auto& in : jobInputsLocked(t_))
      if (sameFile(in, t_.OutputFile)) return "output file is the input file";
    for (const auto& c : s_.claims)
      if (sameFile(c.path, t_.OutputFile)) return fmt::format("output file is in use by task {}", c.taskId);
    s_.claims.push_back({t_.ID, t_.OutputFile});
    return "";
  }

 private:
  void release() {
    removeFiles(temps_);
    temps_.clear();
    std::lock_guard lock(s_.mu);
    std::erase_if(s_.claims, [&](const OutputClaim& c) { return c.taskId == t_.ID; });
  }

  State& s_;
  Task& t_;
  std::vector<std::string> temps_;
};

// The stream's codec from the probe, or empty.
std::string streamCodec(const media::MediaInfo& info, std::int64_t index) {
  if (!info.Streams) return "";
  for (const auto& st : *info.Streams)
    if (st.Index == index) return st.CodecName;
  return "";
}

}  // namespace

void runTask(const std::shared_ptr<State>& sp, const std::shared_ptr<Task>& tp) {
  State& s = *sp;
  Task& t = *tp;
  std::string id, type, input, output;
  std::vector<ffmpeg::SubTrack> tracks;
  ffmpeg::SubCharsets charsets;
  {
    std::lock_guard lock(s.mu);
    id = t.ID;
    type = t.Type;
    input = t.InputFile;
    output = t.OutputFile;
    if (t.Subtitle.Subtitles) tracks = *t.Subtitle.Subtitles;
  }
  const std::string label(JobLabel(type));
  RunScope scope(s, t);

  if (canceled(s, t)) return;
  auto info = media::GetInfo(*s.exec, input);
  if (!info) {
    scope.finish(false, fmt::format("读取文件信息失败: {}", info.error().message()));
    return;
  }

  if (std::string why = scope.claimOutput(); !why.empty()) {
    scope.finish(false, fmt::format("{}失败: {}", label, why));
    return;
  }

  if (type == TypeBurnSubtitle) {
    for (std::size_t j = 0; j < tracks.size(); ++j) {
      if (tracks[j].Source != "internal") continue;
      if (canceled(s, t)) return;
      // ASS/SSA kept as ASS: as SRT they would lose their styles and positions.
      std::string codec = streamCodec(*info, tracks[j].Index);
      bool ass = codec == "ass" || codec == "ssa";
      std::string tmp = fmt::format("{}.sub_{}_tmp.{}", output, j, ass ? "ass" : "srt");
      scope.addTemp(tmp);  // a failed extraction may leave a partial file too
      auto res = s.exec->RunSync({"-y", "-i", input, "-map", fmt::format("0:{}", tracks[j].Index),
                                  "-c:s", ass ? "ass" : "srt", tmp});
      if (res.Err) {
        scope.finish(false,
                     fmt::format("提取字幕轨道 #{} 失败: {}\nffmpeg stderr:\n{}", tracks[j].Index,
                                 res.Err->message(), ffmpeg::tailLines(res.Output, 5)));
        return;
      }
      std::lock_guard lock(s.mu);
      auto& entry = (*t.Subtitle.Subtitles)[j];
      entry.Source = "external";
      entry.FilePath = tmp;
    }
  }

  // Subtitle files in another charset than UTF-8 are read in their own charset.
  std::vector<std::string> subFiles;
  {
    std::lock_guard lock(s.mu);
    if (type == TypeRemux && t.Remux.SubFiles) subFiles = *t.Remux.SubFiles;
    if (type == TypeBurnSubtitle && t.Subtitle.Subtitles)
      for (std::size_t j = 0; j < t.Subtitle.Subtitles->size(); ++j)
        if (tracks[j].Source != "internal") subFiles.push_back((*t.Subtitle.Subtitles)[j].FilePath);
  }
  for (const auto& f : subFiles) {
    if (f.empty()) continue;
    if (std::string cs = DetectFileCharset(f); !cs.empty()) charsets[f] = cs;
  }

  std::vector<std::string> args;
  {
    std::lock_guard lock(s.mu);
    if (t.Status == StatusCanceled) return;
    std::int64_t streams = info->Streams ? static_cast<std::int64_t>(info->Streams->size()) : 0;
    args = BuildArgs(t, s.hwAccel, charsets, streams);
    t.Args = args;
  }

  ffmpeg::RunHandle run = s.exec->Run(args, info->GetDurationSeconds());
  {
    std::lock_guard lock(s.mu);
    t.Cancel = run.Cancel;
    if (t.Status == StatusCanceled) run.Cancel();  // cancelled while the child was starting
  }

  auto forward = [&s, &t, id, lines = run.Lines] {
    while (auto line = lines->Receive()) {
      std::string text = SanitizeUtf8(*line);
      EventCallback cb;
      {
        std::lock_guard lock(s.mu);
        t.Logs.push_back(text);
        cb = s.onEvent;
      }
      if (cb) cb(std::string(EventLog), LogPayload(id, text));
    }
  };
  std::optional<std::thread> forwarder;
  try {
    forwarder.emplace(forward);
  } catch (const std::system_error&) {
    // No thread to spare: the lines wait in their queue (or are dropped) until progress ends.
  }

  std::optional<std::chrono::steady_clock::time_point> lastEmit;
  while (auto p = run.ProgressQueue->Receive()) {
    EventCallback cb;
    {
      std::lock_guard lock(s.mu);
      t.Progress = *p;
      cb = s.onEvent;
    }
    auto now = std::chrono::steady_clock::now();
    if (!lastEmit || now - *lastEmit > kProgressInterval) {
      if (cb) cb(std::string(EventProgress), ProgressPayload(id, *p));
      lastEmit = now;
    }
  }
  if (forwarder) {
    forwarder->join();
  } else {
    forward();
  }

  auto err = run.Err->Receive();
  if (!err) {
    scope.finish(true, "");
  } else {
    scope.finish(false, fmt::format("{}失败: {}", label, err->message()));
  }
}

}  // namespace cw::task
