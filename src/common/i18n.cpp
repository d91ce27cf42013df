/*
 * Keeps every text the program shows, each in Chinese and English with an optional English
 * singular, in one constexpr table whose row number is the Msg value. It also picks and formats
 * those texts at run time. A process-wide atomic, written by SetLanguage and read by
 * CurrentLanguage, chooses the column. LanguageFromSetting and LanguageFromLocale turn a stored
 * setting or a system locale name into a Language. Pattern looks up a key's text for a language
 * and an item count. Render fills that text's placeholders through fmt and falls back to the raw
 * text when the arguments do not fit.
 */
#include "common/i18n.hpp"

#include <array>
#include <atomic>

namespace cw::i18n {

namespace {

// Chinese until SetLanguage runs. It is atomic so any thread may read it while another changes it.
// The relaxed order makes each load and store whole but orders nothing else, so a thread reading
// just after a change made on another thread may still see the previous language.
std::atomic<Language> current{Language::Chinese};

using M = Msg;

// Chinese texts are those the program has always shown; tests compare them byte for byte.
constexpr Entry kTable[] = {
    {M::StreamVideo, "视频流", "Video stream"},
    {M::StreamAudio, "音频流", "Audio stream"},
    {M::StreamSubtitle, "字幕流", "Subtitle stream"},
    {M::StreamData, "数据流", "Data stream"},
    {M::StreamAttachment, "附件流", "Attachment stream"},
    {M::StreamOther, "流", "Stream"},
    {M::StreamCover, "封面", "Cover"},

    {M::InputNotLocal, "输入文件必须是本机上的文件: {}", "The input must be a file on this computer: {}"},
    {M::SubtitleNotLocal, "字幕文件必须是本机上的文件: {}",
     "The subtitle must be a file on this computer: {}"},
    {M::AudioNotLocal, "音频文件必须是本机上的文件: {}",
     "The audio track must be a file on this computer: {}"},
    {M::NoOutput, "未指定输出文件", "No output file is chosen"},
    {M::OutputIsInput, "输出文件不能与输入文件相同: {}",
     "The output file cannot be one of the input files: {}"},
    {M::OutputTaken, "输出文件已被另一个任务使用: {}",
     "Another task already writes this output file: {}"},
    {M::OutputDirMissing, "输出目录不存在: {}", "The output folder does not exist: {}"},
    {M::OutputDirReadOnly, "输出目录不可写: {}", "The output folder cannot be written to: {}"},
    {M::OutputIsFolder, "输出路径是一个文件夹: {}", "The output path is a folder: {}"},
    {M::OutputExists, "输出文件已存在，完成后将被替换: {}",
     "The output file already exists and will be replaced when the task finishes: {}"},
    {M::NoSuchStream, "输入文件没有流 #{}", "The input file has no stream #{}"},
    {M::StreamNotCarried, "{} #{} ({}) 无法放入 {}", "{} #{} ({}) cannot be stored in {}"},
    {M::RotationLost,
     "视频流 #{} 带有旋转信息 ({}°)，{} 无法保存，输出播放时方向会不对；请改用 MP4/MOV 或转码",
     "Video stream #{} carries a rotation ({}°) that {} cannot keep, so the output will play at "
     "the wrong angle; use MP4/MOV or encode it instead"},
    {M::SubtitleFileMissing, "字幕文件不存在: {}", "The subtitle file does not exist: {}"},
    {M::SubtitleFileNotCarried, "字幕文件 {} 无法放入 {}", "The subtitle file {} cannot be stored in {}"},
    {M::AudioFileMissing, "音频文件不存在: {}", "The audio file does not exist: {}"},
    {M::StreamDropped, "{} #{} ({}) 无法放入 {}，将不输出",
     "{} #{} ({}) cannot be stored in {} and will be left out"},
    {M::AudioCopyRefused, "音频流 #{} ({}) 无法直接复制到 {}，请选择音频编码",
     "Audio stream #{} ({}) cannot be copied into {} as it is; choose an audio encoder"},
    {M::WebmVideo, "WebM 只支持 VP8/VP9/AV1 视频编码，不支持 {}",
     "WebM supports only VP8/VP9/AV1 video, not {}"},
    {M::WebmAudioCopy, "WebM 只支持 Opus/Vorbis 音频，音频流 #{} ({}) 无法直接复制",
     "WebM supports only Opus/Vorbis audio; audio stream #{} ({}) cannot be copied as it is"},
    {M::WebmAudio, "WebM 只支持 Opus/Vorbis 音频编码，不支持 {}",
     "WebM supports only Opus/Vorbis audio, not {}"},
    {M::InputUnreadable, "无法读取输入文件: {}", "Cannot read the input file: {}"},
    {M::CutStartNegative, "开始时间不能为负数", "The start time cannot be negative"},
    {M::CutStartBeyondEnd, "开始时间 {} 不在输入之内 (输入长 {})",
     "The start time {} lies past the input's end (the input is {} long)"},
    {M::CutEndBeforeStart, "开始时间须早于结束时间", "The start time must be earlier than the end time"},
    {M::CutEndBeyondEnd, "结束时间 {} 超出了输入的长度 {}",
     "The end time {} lies past the input's end (the input is {} long)"},
    {M::CutModeUnknown, "无法识别的剪切方式: {}", "Unknown way of cutting: {}"},
    {M::CutSmartRefused, "无法智能剪切: {}。可改用快速剪切 (从关键帧开始) 或转码",
     "Cannot cut exactly by copying: {}. Use the fast cut (from a key frame) or an encode instead"},

    {M::JobEncode, "转码", "Encoding"},
    {M::JobRemux, "封装", "Remuxing"},
    {M::JobBurnSubtitle, "字幕烧录", "Subtitle burn-in"},
    {M::JobOther, "任务", "The task"},
    {M::JobFailed, "{}失败: {}", "{} failed: {}"},
    {M::WorkDirFailed, "{}失败: 无法创建临时文件夹: {}", "{} failed: cannot create a temporary folder: {}"},
    {M::ShortOutput, "输入文件可能不完整: 输出 {:.1f} 秒, 输入标称 {:.1f} 秒",
     "The input may be incomplete: the output is {:.1f} s, the input declares {:.1f} s"},
    {M::DamagedInput, "输入文件有损坏的数据，输出可能有缺失或花屏",
     "The input file has damaged data; the output may have gaps or garbled pictures"},
    {M::ReadInfoFailed, "读取文件信息失败: {}", "Reading the file's details failed: {}"},
    {M::ExtractSubtitleFailed, "提取字幕轨道 #{} 失败: {}", "Extracting subtitle track #{} failed: {}"},
    {M::Stalled, "转码卡住: {} 秒没有进展", "The run is stuck: no progress for {} seconds",
     "The run is stuck: no progress for {} second"},
    {M::OutputVanished, "{}失败: 输出文件已消失 ({})", "{} failed: the output file disappeared ({})"},
    {M::OutputWriteFailed, "{}失败: 无法写入输出文件 {}: {}", "{} failed: cannot write the output file {}: {}"},

    {M::CauseSubtitleCharset, "字幕文件的字符编码无法识别: 请把字幕另存为 UTF-8 编码后重试",
     "The subtitle file's character encoding is not recognised: save the subtitles as UTF-8 and "
     "try again"},
    {M::CauseSubtitleUnreadable, "字幕文件无法读取: 请确认字幕文件还在原处，且是 SRT、ASS 等字幕格式",
     "The subtitle file cannot be read: make sure it is still where it was and is a subtitle "
     "format such as SRT or ASS"},
    {M::CauseDiskFull, "输出磁盘已满: 请清理空间或换一个输出位置",
     "The output disk is full: free some space or choose another output location"},
    {M::CauseEncoderBusy,
     "硬件编码器正忙或同时编码的路数已满: 请等其他编码任务结束后重试，或改用软件编码器",
     "The hardware encoder is busy or runs as many encodes as it can: try again when other "
     "encodes have finished, or use a software encoder"},
    {M::CauseEncoderUnusable, "硬件编码器无法使用: 请更新显卡驱动，或改用软件编码器",
     "The hardware encoder cannot be used: update the graphics driver, or use a software encoder"},
    {M::CauseOddSize, "编码器要求宽和高都是偶数: 请把分辨率改成偶数",
     "The encoder needs an even width and height: change the resolution to even numbers"},
    {M::CauseBadPreset, "编码器不支持所选的预设: 请换一个预设",
     "The encoder does not support the chosen preset: choose another preset"},
    {M::CauseOutputNotWritable, "无法写入输出位置: 请换一个有写入权限的输出文件夹",
     "Cannot write to the output location: choose an output folder you may write to"},
    {M::CauseOutputDirMissing, "输出文件夹不存在: 请重新选择输出位置",
     "The output folder does not exist: choose the output location again"},
    {M::CauseInputNoPermission, "没有读取输入文件的权限: 请检查文件的权限后重试",
     "No permission to read the input file: check the file's permissions and try again"},
    {M::CauseInputMissing, "输入文件不存在: 它可能已被移动或删除，请重新添加",
     "The input file does not exist: it may have been moved or deleted; add it again"},
    {M::CauseInputDamaged, "输入文件已损坏或格式无法识别: 请确认它能正常播放，或换一个文件",
     "The input file is damaged or its format is not recognised: check that it plays, or choose "
     "another file"},
    {M::CauseEncoderSettings, "编码器不接受当前设置: 请检查码率、预设和分辨率，或换一个编码器",
     "The encoder does not accept the current settings: check the bitrate, preset and "
     "resolution, or choose another encoder"},

    {M::RecoveryUnreadableKept, "上次的任务列表无法读取 ({})，已另存为 {}，本次从空列表开始",
     "The task list of the last session could not be read ({}); it was kept as {} and this "
     "session starts with an empty list"},
    {M::RecoveryUnreadable, "上次的任务列表无法读取 ({})，本次从空列表开始",
     "The task list of the last session could not be read ({}); this session starts with an "
     "empty list"},
    {M::InputGone, "输入文件已不存在: {}", "The input file no longer exists: {}"},

    {M::NoticeDone, "任务完成: {}", "Task finished: {}"},
    {M::NoticeDoneBody, "已成功完成", "Finished successfully"},
    {M::NoticeFailed, "任务失败: {}", "Task failed: {}"},
    {M::Failed, "失败", "Failed"},
    {M::Done, "完成", "Done"},
    {M::NoticeEnded, "{} 个任务已结束", "{} tasks have ended", "{} task has ended"},
    {M::NoticeMixed, ": {} 个完成, {} 个失败", ": {} done, {} failed"},
    {M::NoticeAllFailed, ": 全部失败", ": all failed"},
    {M::NoticeAllDone, ": 全部完成", ": all done"},
    {M::NoticeMore, "另有 {} 个", "and {} more"},

    {M::ConfigUnusable, "配置文件不可用，本次使用默认设置: {}",
     "The settings file cannot be used; this session runs on the default settings: {}"},
    {M::UnpackFailed, "无法解压 {}: {}", "Cannot unpack {}: {}"},
    {M::LimitRange, "同时运行的任务数须为 {} 到 {} 之间的整数: {}",
     "The number of tasks running at once must be a whole number from {} to {}: {}"},
    {M::StallRange, "无进展超时须为 0 到 {} 之间的整数秒: {}",
     "The no-progress timeout must be a whole number of seconds from 0 to {}: {}"},
    {M::LanguageValue, "界面语言须为 system、zh 或 en: {}",
     "The interface language must be system, zh or en: {}"},

    {M::FilterAllFiles, "所有文件 (*.*)", "All files (*.*)"},
    {M::FilterVideo, "媒体文件", "Media files"},
    {M::FilterSubtitle, "字幕文件 (*.srt;*.ass;*.ssa;*.vtt;*.sub)",
     "Subtitle files (*.srt;*.ass;*.ssa;*.vtt;*.sub)"},
    {M::ChooseInput, "选择输入文件", "Choose the input file"},
    {M::ChooseOutput, "选择输出文件", "Choose the output file"},
    {M::ChooseOutputDir, "选择默认输出目录", "Choose the default output folder"},
    {M::ChooseSubtitle, "选择字幕文件", "Choose a subtitle file"},
    {M::PathNotUtf8, "文件路径含有非 UTF-8 字符，界面无法使用，请重命名后再选择: {}",
     "The file path has characters that are not UTF-8, which the interface cannot use; rename "
     "the file and choose it again: {}"},

    {M::FileMissing, "文件不存在: {}", "The file does not exist: {}"},
    {M::FileEmpty, "文件为空: {}", "The file is empty: {}"},
    {M::NotRegularFile, "不是普通文件: {}", "Not a regular file: {}"},
    {M::EndUnreadable, "文件可能不完整: 标称 {:.1f} 秒, 结尾的数据读不到",
     "The file may be incomplete: it declares {:.1f} s, but its end cannot be read"},
    {M::EndShort, "文件可能不完整: 标称 {:.1f} 秒, 只读到约 {:.1f} 秒",
     "The file may be incomplete: it declares {:.1f} s, but only about {:.1f} s can be read"},

    {M::NotListed, "此 ffmpeg 未提供", "Not offered by this ffmpeg"},
    {M::EncoderListUnavailable, "ffmpeg 编码器列表不可用", "The ffmpeg encoder list is unavailable"},
    {M::NotTried, "未能检测", "Could not be tried"},
    {M::TrialTimeout, "{:.3g} 秒内无结果，已中止", "No result within {:.3g} s; stopped"},

    {M::OpenTaskList, "打开任务列表", "Open the task list"},
    {M::TasksBusy, "有 {} 个任务正在运行或排队。", "{} tasks are running or waiting.",
     "{} task is running or waiting."},
    {M::WaitThenQuit, "等待全部完成后退出", "Quit when all have finished"},
    {M::InterruptAndQuit, "中断并退出", "Interrupt and quit"},
    {M::Cancel, "取消", "Cancel"},
    {M::CloseChoicesPlain, "“是”：等待全部完成后退出\n“否”：中断并退出\n“取消”：取消",
     "“Yes”: quit when all have finished\n“No”: interrupt and quit\n“Cancel”: cancel"},
    {M::ReplaceQuestion, "“{}”已存在。要替换它吗？", "“{}” already exists. Replace it?"},
    {M::ReplaceTitle, "确认替换", "Confirm replacement"},
    {M::Replace, "替换", "Replace"},
    {M::SaveAsQuestion, "{} 已存在。\n要替换它吗？", "{} already exists.\nReplace it?"},
    {M::SaveAsTitle, "确认另存为", "Confirm Save As"},
    {M::Save, "保存", "Save"},
    {M::Select, "选择", "Select"},
    {M::Open, "打开", "Open"},
    {M::RuntimeMissing,
     "Clipwright 需要 WebView2 运行时才能显示界面，但在这台电脑上没有找到它。\n\n"
     "请安装“Microsoft Edge WebView2 运行时”（常青版，Windows 10/11 可从微软官网免费下载；"
     "Windows 11 通常已自带），安装后重新打开 Clipwright。",
     "Clipwright needs the WebView2 runtime to show its window, but it was not found on this "
     "computer.\n\n"
     "Please install the “Microsoft Edge WebView2 Runtime” (Evergreen; free to download from "
     "Microsoft for Windows 10/11, and usually already part of Windows 11), then open Clipwright "
     "again."},
    {M::LoaderMissing,
     "Clipwright 的程序文件不完整：在 clipwright.exe 所在的文件夹里没有找到 "
     "WebView2Loader.dll。\n\n请把下载的压缩包完整解压，让 WebView2Loader.dll 与 clipwright.exe "
     "放在同一个文件夹中，然后重新打开 Clipwright。",
     "Clipwright's program files are incomplete: WebView2Loader.dll was not found in the folder "
     "of clipwright.exe.\n\nPlease unpack the whole downloaded archive so that "
     "WebView2Loader.dll is in the same folder as clipwright.exe, then open Clipwright again."},
    {M::Details, "详细信息：", "Details: "},
    {M::SmartCutNoVideo, "输入没有可以精确剪切的视频流", "The input has no video stream to cut exactly"},
    {M::SmartCutCodec, "精确剪切只支持 H.264 和 HEVC 视频，此视频是 {0}",
     "Exact cutting supports only H.264 and HEVC video; this video is {0}"},
    {M::SmartCutInterlaced, "隔行扫描的视频无法精确剪切", "Interlaced video cannot be cut exactly"},
    {M::SmartCutVariableRate, "帧率可变的视频无法精确剪切（平均 {0}，标称 {1}）",
     "Video with a variable frame rate cannot be cut exactly (average {0}, nominal {1})"},
    {M::SmartCutFormat, "精确剪切无法生成像素格式为 {0} 的 {1} 视频",
     "Exact cutting cannot make {1} video in the pixel format {0}"},
    {M::SmartCutProfile, "精确剪切无法生成档次为“{0}”的 {1} 视频",
     "Exact cutting cannot make {1} video of the profile “{0}”"},
    {M::PresetNameEmpty, "预设名称不能为空", "A preset needs a name"},
    {M::PresetNameLong, "预设名称最多 {0} 个字符", "A preset's name has at most {0} characters"},
    {M::PresetNameBuiltIn, "“{0}”是内置预设的名称", "“{0}” is the name of a built-in preset"},
    {M::PresetUnknown, "没有名为“{0}”的预设", "There is no preset named “{0}”"},
    {M::PresetBuiltInFixed, "内置预设“{0}”不能更改或删除", "The built-in preset “{0}” cannot be changed or deleted"},
    {M::PresetJobUnknown, "未知的任务类型“{0}”", "Unknown kind of job “{0}”"},
    {M::PresetNotObject, "不是预设", "Not a preset"},
    {M::PresetSettingBad, "预设的设置 {0} 无效: {1}", "The preset's setting {0} is not valid: {1}"},
    {M::PresetFieldUnknown, "未知的设置项", "Unknown setting"},
    {M::PresetFieldType, "值的类型不对，应为{0}", "Wrong kind of value, expected {0}"},
    {M::PresetFieldRange, "{0} 超出范围 ({1})", "{0} is out of range ({1})"},
    {M::PresetFieldEncoder, "未知的编码器“{0}”", "Unknown encoder “{0}”"},
    {M::PresetFieldPreset, "编码器 {1} 没有“{0}”这个速度预设", "The encoder {1} has no speed preset “{0}”"},
    {M::PresetFieldBitrate, "码率“{0}”应写成 2500k 或 8M 这样的形式", "The bit rate “{0}” should read like 2500k or 8M"},
    {M::PresetFieldPixelFormat, "像素格式“{0}”无效", "The pixel format “{0}” is not valid"},
    {M::PresetFieldFormat, "不支持的容器格式“{0}”", "Unsupported container format “{0}”"},
    {M::PresetFieldNaming, "命名规则“{0}”含有文件名不能用的字符或过长",
     "The naming rule “{0}” holds characters a file name cannot have, or is too long"},
    {M::PresetFieldTrackRule, "“{0}”应为 all、first 或 none", "“{0}” should be all, first or none"},
    {M::PresetFieldNotKept, "预设不保存流编号或文件", "A preset keeps no stream numbers or files"},
    {M::PresetsFileRefused, "不是可导入的预设文件 ({0})", "Not a presets file that can be imported ({0})"},
    {M::PresetsFileNewer, "预设文件来自更新的版本 (格式版本 {0})，无法读取",
     "The presets file comes from a newer version (format version {0}) and cannot be read"},
    {M::PresetsUnreadableKept, "预设文件无法读取 ({0})，已另存为 {1}；内置预设仍可使用，可从该文件导入其中可用的预设",
     "The presets file cannot be read ({0}) and was kept as {1}; the built-in presets still work, "
     "and the usable presets can be imported from that file"},
    {M::PresetsUnreadable, "预设文件无法读取 ({0})；内置预设仍可使用，本次不保存预设的更改",
     "The presets file cannot be read ({0}); the built-in presets still work, and changes to "
     "presets are not saved this time"},
    {M::PresetsReadOnly, "预设文件无法读取，为免覆盖它，本次不保存预设的更改",
     "The presets file cannot be read; so as not to write over it, changes to presets are not "
     "saved this time"},
    {M::ChoosePresetsFile, "选择预设文件", "Choose a presets file"},
    {M::SavePresetsFile, "保存预设文件", "Save the presets file"},
    {M::FilterPresets, "预设文件 (*.json)", "Preset files (*.json)"},
    {M::InhibitReason, "正在处理 {} 个任务", "Processing {} tasks", "Processing {} task"},
    {M::WhenDoneUnknown, "未知的完成后操作：{}", "Unknown action for when all is done: {}"},
    {M::SleepRefused, "系统拒绝进入睡眠：{}", "The system refused to sleep: {}"},
    {M::PowerOffRefused, "系统拒绝关机：{}", "The system refused to shut down: {}"},
    {M::DropNotLocal, "不是本机上的文件", "Not a file on this computer"},
    {M::DropNotMedia, "不是媒体文件", "Not a media file"},
    {M::DropMissing, "文件不存在", "The file does not exist"},
    {M::DropNoMedia, "文件夹中没有媒体文件", "The folder holds no media files"},
    {M::DropUnreadable, "文件夹无法读取：{}", "The folder cannot be read: {}"},
    {M::DropCapped, "文件夹中的文件太多，只取前 {} 个", "The folders hold too many files; only the first {} are taken"},
    {M::NoCommand, "该任务没有运行过的命令", "The task has no command that ran"},
    {M::OpenFolderFailed, "无法打开所在文件夹：{}", "Cannot open the containing folder: {}"},
    {M::ForecastCanceled, "预估已取消", "forecast canceled"},
    {M::ForecastNoLength, "无法预估：输入的时长未知", "No forecast: the input's length is unknown"},
    {M::ForecastNotEncode, "只有转码和字幕烧录可以预估", "Only encodes and burn-ins are forecast"},
    {M::TargetSizeNotPositive, "目标大小必须大于 0 MB", "The target size must be above 0 MB"},
    {M::TargetSizeTooSmall, "目标大小 {:.1f} MB 太小，视频所剩的码率不足；至少需要 {:.1f} MB",
     "The target size of {:.1f} MB is too small to leave enough for the video; it needs at least {:.1f} MB"},
    {M::TargetSizeNoLength, "目标大小需要已知的输入时长", "A target size needs the input's length"},
    {M::CannotStart, "Clipwright 无法启动", "Clipwright cannot start"},
};

// Compile-time check that row i holds the key whose enum value is i. That is what lets Pattern
// reach a text by casting the key to an index instead of searching. A row that is added, removed
// or moved out of step with the enum makes this return false.
constexpr bool inOrder() {
  for (std::size_t i = 0; i < std::size(kTable); ++i)
    if (static_cast<std::size_t>(kTable[i].Key) != i) return false;
  // With every row already at its own index, the length must equal CannotStart's value plus one.
  // The table therefore ends exactly at that key, and each key from 0 to CannotStart has exactly
  // one row.
  return std::size(kTable) == static_cast<std::size_t>(Msg::CannotStart) + 1;
}
// The compiler evaluates this, so a table out of step with Msg stops the build instead of showing
// the wrong text at run time.
static_assert(inOrder(), "the table lists every Msg once, in the enum's order");

// substr clamps its length to the size of s, so a string shorter than the prefix yields a shorter
// piece that compares unequal instead of throwing. startsWith("z", "zh") is false and
// startsWith("zh_CN", "zh") is true.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// Affects every later Pattern lookup made with CurrentLanguage on any thread. Strings already
// rendered stay in the language they were made in.
void SetLanguage(Language lang) { current.store(lang, std::memory_order_relaxed); }

// Relaxed, like the store, so it returns the whole value but orders no other memory.
Language CurrentLanguage() { return current.load(std::memory_order_relaxed); }

// Only English gives "en"; Chinese and any other Language value give "zh". These are the same two
// codes that LanguageFromSetting accepts.
std::string_view LanguageCode(Language lang) { return lang == Language::English ? "en" : "zh"; }

// Keeps the part before the first '.' or '@'. With neither present, find_first_of gives npos and
// substr keeps the whole string. Traces: "zh_CN.UTF-8" gives "zh_CN" and Chinese; "en_GB.UTF-8"
// gives English; "C.UTF-8" gives "C" and Chinese; "" or ".UTF-8" gives an empty name and Chinese;
// "de_DE@euro" gives "de_DE" and English. Every other locale name ends in English.
Language LanguageFromLocale(std::string_view locale) {
  // "C", "POSIX" and their ".UTF-8" or "@…" forms name no language: the program's own applies.
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  // The comparisons are case-sensitive. "zh", "zh_TW" and "zh_HK" all begin with "zh" and give
  // Chinese, but "ZH_CN" or a lower-case "c" fall through to English.
  if (name.empty() || name == "C" || name == "POSIX" || startsWith(name, "zh"))
    return Language::Chinese;
  return Language::English;
}

// Only the exact, case-sensitive values "zh" and "en" override the system. Any other text, such as
// "system", "EN" or an empty setting, defers to the locale name.
Language LanguageFromSetting(std::string_view setting, std::string_view systemLocale) {
  if (setting == "zh") return Language::Chinese;
  if (setting == "en") return Language::English;
  // systemLocale is read only on this path, so an explicit setting works even when the locale name
  // is unknown or empty.
  return LanguageFromLocale(systemLocale);
}

// The span views the static array, so it stays valid for the whole run and lists rows in enum
// order, the order inOrder enforces.
std::span<const Entry> Table() { return kTable; }

// Reaches the row directly by the key's numeric value, which the static_assert ties to the row
// position. The returned view points into the static table, so it outlives any caller. count only
// matters for English: it chooses between the plural and the singular form of the same message.
std::string_view Pattern(Language lang, Msg key, std::optional<long long> count) {
  const auto i = static_cast<std::size_t>(key);
  // Guards a key cast from an integer beyond the enum. The result is an empty view, which Render
  // turns into an empty string.
  if (i >= std::size(kTable)) return {};
  const Entry& e = kTable[i];
  // The Chinese column has a single form for every count, so count is ignored here.
  if (lang == Language::Chinese) return e.Zh;
  // Only a count of exactly 1 with a singular text picks EnOne. For Stalled, count 1 gives "no
  // progress for {} second" and count 5 gives "seconds". A count of 0, a negative count or no
  // count at all uses En. So does any row with no singular, such as NoticeMixed.
  if (count && *count == 1 && !e.EnOne.empty()) return e.EnOne;
  return e.En;
}

// The pattern is known only at run time, so fmt cannot check it against the arguments at compile
// time. Patterns use both automatic {} and numbered {0}/{1} fields. Numbered fields let a
// translation reorder them: SmartCutFormat puts {1} before {0} in English.
std::string Render(std::string_view pattern, fmt::format_args args) {
  try {
    // Passing data and size builds the fmt view from the string_view's own length, so it does not
    // depend on a terminating null.
    return fmt::vformat(fmt::string_view(pattern.data(), pattern.size()), args);
  } catch (const fmt::format_error&) {
    // A pattern whose fields do not fit the arguments makes vformat throw format_error, for
    // example too few arguments or "{:.1f}" given a string. The user then sees the text with its
    // braces instead of the program stopping. Other exceptions still propagate.
    return std::string(pattern);
  }
}

}  // namespace cw::i18n
