#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/args.hpp"
#include "media/probe.hpp"
#include "task/task.hpp"

namespace cw::task {

/// The ffmpeg arguments of a task's main run; an unknown type gives an empty list. `charsets`
/// names the subtitle files to read in another charset than UTF-8; `streams` are the input's
/// streams from its probe (a remux converts what its container needs converted); `cutVideo` is
/// a smart cut's made video (see ffmpeg::BuildRemuxArgs).
std::vector<std::string> BuildArgs(const Task& t, const std::string& hwAccel,
                                   const ffmpeg::SubCharsets& charsets = {},
                                   const std::vector<ffmpeg::InputStream>& streams = {},
                                   const std::string& cutVideo = "");

/// Where a run of task `taskId` keeps its files until its output is complete: a private folder
/// made anew for each run in `parent`, the output's own folder (so the final rename stays on
/// one file system; "./" for a bare name), under a hidden name that begins with `prefix`,
/// ".<stem>.part-<first 8 of the id>-", and ends in random characters. Nobody else can have
/// put a file or link in it, so ffmpeg's "-y" never overwrites anything through a planted link.
struct WorkDirName {
  std::string parent;  ///< ends with a separator
  std::string prefix;
};
WorkDirName WorkDirOf(const std::string& output, std::string_view taskId);

/// The file a run writes in its work folder `workDir` before the output is complete: the
/// output's own file name, so ffmpeg picks the format by its extension, behind a folder part,
/// so that a name beginning with "-" is never read as an option.
std::string PartPath(const std::string& workDir, const std::string& output);

/// The input's streams as a job's builder reads them, without those a burn-in draws (`burned`'s
/// "internal" entries): a burned subtitle is not also copied.
std::vector<ffmpeg::InputStream> JobStreams(const media::MediaInfo& info,
                                            const std::vector<ffmpeg::SubTrack>& burned);

/// Whether one of ffmpeg's lines tells of a damaged or cut-off input.
bool DamageLine(std::string_view line);

/// The warnings of a run that ended well: an output much shorter than the input's declared
/// length (under 90 % and over 1 s short; 0 is unknown), and damage seen in ffmpeg's lines.
std::vector<std::string> RunWarnings(bool damaged, double inputSeconds, double outputSeconds);

/// The word for a job kind that leads its failure messages ("<label> failed: …"), in the
/// current language.
std::string JobLabel(std::string_view type);

}  // namespace cw::task
