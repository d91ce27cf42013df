/*
 * Forecasts the size and run time of an encode or burn-in by encoding short samples of the input
 * to per-packet listings and passing their measurements to Estimate. Run takes a fresh generation
 * under mu_ and cancels the previous forecast's sample through cancel_; after each sample it
 * checks that its generation is still current, so a newer Run or Stop makes it return the
 * cancelled message. SampleArgs turns the task into one sample's arguments, with video and audio
 * only and a framecrc listing in place of the output.
 */
#include "forecast/forecast.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "common/i18n.hpp"
#include "common/log.hpp"
#include "ffmpeg/containers.hpp"
#include "ffmpeg/frame.hpp"
#include "ffmpeg/target_size.hpp"
#include "platform/fs.hpp"
#include "task/run.hpp"
#include "task/target.hpp"

namespace cw::forecast {

Json ToJson(const Range& r) {
  return Json{{"sizeLow", r.SizeLow}, {"sizeHigh", r.SizeHigh}, {"secondsLow", r.SecondsLow},
              {"secondsHigh", r.SecondsHigh}, {"samples", r.Samples}};
}

std::vector<std::string> SampleArgs(const task::Task& t, const media::MediaInfo& info,
                                    const Sample& sample, const std::string& listing) {
  task::Task st = t;
  st.Cut = ffmpeg::Cut{sample.Start, sample.Start + sample.Length, ""};
  // A subtitle inside the input would first have to be taken out of the whole file; the drawing
  // costs little beside the encode, so only subtitle files are drawn.
  std::vector<ffmpeg::SubTrack> tracks = st.Subtitle.Subtitles.value_or(std::vector<ffmpeg::SubTrack>{});
  // tracks was copied before this erase, so JobStreams still sees every subtitle track while the
  // sample's own burn-in keeps only the file ones.
  if (st.Subtitle.Subtitles)
    std::erase_if(*st.Subtitle.Subtitles, [](const ffmpeg::SubTrack& s) { return s.Source == "internal"; });
  // Subtitles, data and fonts weigh little, and the listing cannot hold every kind.
  std::vector<ffmpeg::InputStream> streams = task::JobStreams(info, tracks);
  // Cover pictures are dropped along with every stream that is neither video nor audio.
  std::erase_if(streams, [](const ffmpeg::InputStream& s) {
    return s.Cover || (s.Type != "video" && s.Type != "audio");
  });
  if (!streams.empty() && st.Encode.MapStreams && !st.Encode.MapStreams->empty()) {
    std::erase_if(streams, [&](const ffmpeg::InputStream& s) {
      return std::find(st.Encode.MapStreams->begin(), st.Encode.MapStreams->end(), s.Index) ==
             st.Encode.MapStreams->end();
    });
  }
  // Cleared because the mapped indexes were already applied to streams above.
  st.Encode.MapStreams = std::nullopt;
  std::vector<std::string> args = task::BuildArgs(st, "", {}, streams);
  if (args.empty()) return args;
  // BuildArgs puts the output last; it is replaced by a framecrc listing written to `listing`.
  args.pop_back();
  args.insert(args.end(), {"-f", "framecrc", ffmpeg::FileArg(listing)});
  return args;
}

void Forecaster::Stop() {
  std::lock_guard lock(mu_);
  // Bumping the generation makes the running Run see itself superseded once its current sample
  // ends.
  ++generation_;
  if (cancel_) cancel_();
  cancel_ = nullptr;
}

Result<Range> Forecaster::Run(const task::Task& t, const media::MediaInfo& info,
                              const ffmpeg::Executor& exec, const Load& load) {
  using i18n::Msg;
  std::uint64_t mine = 0;
  {
    std::lock_guard lock(mu_);
    mine = ++generation_;
    if (cancel_) cancel_();
    cancel_ = nullptr;
  }
  const auto canceled = [] { return Fail(i18n::Tr(Msg::ForecastCanceled)); };
  if (t.Type != task::TypeEncode && t.Type != task::TypeBurnSubtitle)
    return Fail(i18n::Tr(Msg::ForecastNotEncode));
  auto applied = task::ApplyTarget(t, info);
  if (!applied) return Fail(applied.error());
  const double length = t.Cut ? ffmpeg::CutLength(*t.Cut, info.GetDurationSeconds())
                              : info.GetDurationSeconds();
  if (!(length > 0)) return Fail(i18n::Tr(Msg::ForecastNoLength));

  // Uses the configured parent, else the system's temp folder, else the working folder when that
  // lookup fails.
  const std::string tmpParent = [this] {
    if (!tempParent_.empty()) return tempParent_;
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::string(".") : platform::PathToUtf8(p);
  }();
  auto dir = platform::MakePrivateDir(tmpParent, "cw-forecast-");
  if (!dir) return Fail(Error::Wrap("forecast folder", dir.error()));
  // Removes the folder on every return, including cancelled and failed ones; a failed removal is
  // only logged.
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      if (auto st = platform::RemoveTree(path); !st)
        log::Errorf("[forecast] folder not removed: {}", st.error().message());
    }
  } cleanup{*dir};

  const ffmpeg::Executor low = exec.Lowered();
  std::vector<Measured> measured;
  auto plan = PlanSamples(t.Cut ? t.Cut->Start : 0, length);
  // Spread samples get a run of a fifth of a second at the first one's place: what every run
  // costs besides its encode, paid once by the real run.
  if (plan.size() > 1) plan.push_back({plan[0].Start, 0.2});
  // When the extra 0.2 s run exists it is the last one, so its wall time can be taken off below as
  // Overhead.
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::string listing = fmt::format("{}{}s{}.crc", *dir, platform::kSeparator, i);
    ffmpeg::RunHandle run = low.Run(SampleArgs(*applied, info, plan[i], listing), plan[i].Length);
    {
      std::lock_guard lock(mu_);
      // A newer forecast may have begun while this sample started; then the sample is cancelled at
      // once, otherwise its Cancel is stored for Stop or the next Run.
      if (!currentLocked(mine)) {
        run.Cancel();
      } else {
        cancel_ = run.Cancel;
      }
    }
    const auto began = std::chrono::steady_clock::now();
    ffmpeg::Progress last;
    while (auto p = run.ProgressQueue->Receive()) last = *p;
    // Progress was drained above, keeping the last report; the lines are drained too before the
    // error is read and the wall time stopped.
    while (run.Lines->Receive()) {
    }
    auto err = run.Err->Receive();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    {
      std::lock_guard lock(mu_);
      // Checked before the sample's error, so a sample killed by a newer forecast reports
      // cancellation rather than its failure.
      if (!currentLocked(mine)) return canceled();
      cancel_ = nullptr;
    }
    if (err) return Fail(Error::Wrap(fmt::format("sample at {:.1f} s", plan[i].Start), *err));
    auto text = platform::ReadFile(listing);
    if (!text) return Fail(Error::Wrap("sample listing", text.error()));
    Measured m = ReadFrameCrc(*text);
    m.Seconds = plan[i].Length;
    // ffmpeg's own speed leaves out its start and the input's opening; without it, the wall time.
    m.Speed = ffmpeg::parseSpeedMultiplier(last.Speed);
    // For example, a 2 s sample that took 4 s of wall time gets a speed of 0.5.
    if (!(m.Speed > 0) && wall > 0) m.Speed = plan[i].Length / wall;
    m.Wall = wall;
    measured.push_back(m);
  }

  Output out;
  if (measured.size() > 1) {
    out.Overhead = measured.back().Wall;
    measured.pop_back();
  }
  out.Length = length;
  out.Format = ffmpeg::FormatOfPath(t.OutputFile);
  const auto& e = applied->Encode;
  if (e.TargetSize > 0) {
    out.TargetBytes = e.TargetSize * ffmpeg::kMegabyte;
    out.TwoPass = ffmpeg::TwoPassEncoder(e.HWEncoder.empty() ? e.VideoCodec : e.HWEncoder);
  }
  // Sharing counts this task among the busy ones, capped at the limit: Busy 3 with Limit 2 gives
  // 2, Busy 1 with Limit 4 gives 2, and an idle queue gives 1.
  out.Sharing = load.Busy > 0 ? std::max(1, std::min(load.Limit, load.Busy + 1)) : 1;
  return Estimate(measured, out);
}

}  // namespace cw::forecast
