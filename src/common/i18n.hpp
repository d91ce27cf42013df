#pragma once

// The user's texts in Chinese and English: a table compiled into the program, keyed by Msg,
// with positional fmt patterns. No gettext runtime and no .mo files to ship with the Windows
// build, and a text missing in one language is a failed test rather than a blank at run time.
#include <fmt/format.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cw::i18n {

enum class Language { Chinese, English };

/// The language texts are rendered in, for the whole process; Chinese until set. Any thread.
void SetLanguage(Language lang);
Language CurrentLanguage();

/// "zh" or "en".
std::string_view LanguageCode(Language lang);

/// The language a locale name asks for: one starting with "zh" is Chinese, as is one that
/// names no language ("", "C", "POSIX", "C.UTF-8"); any other is English.
Language LanguageFromLocale(std::string_view locale);

/// The language of the "language" setting: "zh", "en", or for anything else ("system") the one
/// `systemLocale` asks for.
Language LanguageFromSetting(std::string_view setting, std::string_view systemLocale);

enum class Msg {
  // Stream kinds, as they lead a stream's number.
  StreamVideo,
  StreamAudio,
  StreamSubtitle,
  StreamData,
  StreamAttachment,
  StreamOther,
  StreamCover,
  // The check before a task is added.
  InputNotLocal,
  SubtitleNotLocal,
  AudioNotLocal,
  NoOutput,
  OutputIsInput,
  OutputTaken,
  OutputDirMissing,
  OutputDirReadOnly,
  OutputIsFolder,
  OutputExists,
  NoSuchStream,
  StreamNotCarried,
  RotationLost,
  SubtitleFileMissing,
  SubtitleFileNotCarried,
  AudioFileMissing,
  StreamDropped,
  AudioCopyRefused,
  WebmVideo,
  WebmAudioCopy,
  WebmAudio,
  InputUnreadable,
  CutStartNegative,
  CutStartBeyondEnd,
  CutEndBeforeStart,
  CutEndBeyondEnd,
  CutModeUnknown,
  CutSmartRefused,
  // Runs.
  JobEncode,
  JobRemux,
  JobBurnSubtitle,
  JobOther,
  JobFailed,
  WorkDirFailed,
  ShortOutput,
  DamagedInput,
  ReadInfoFailed,
  ExtractSubtitleFailed,
  Stalled,  // plural: seconds
  OutputVanished,
  OutputWriteFailed,
  // Causes read from ffmpeg's error output.
  CauseSubtitleCharset,
  CauseSubtitleUnreadable,
  CauseDiskFull,
  CauseEncoderBusy,
  CauseEncoderUnusable,
  CauseOddSize,
  CauseBadPreset,
  CauseOutputNotWritable,
  CauseOutputDirMissing,
  CauseInputNoPermission,
  CauseInputMissing,
  CauseInputDamaged,
  CauseEncoderSettings,
  // The saved task list.
  RecoveryUnreadableKept,
  RecoveryUnreadable,
  InputGone,
  // Desktop notices.
  NoticeDone,
  NoticeDoneBody,
  NoticeFailed,
  Failed,
  Done,
  NoticeEnded,  // plural: tasks
  NoticeMixed,
  NoticeAllFailed,
  NoticeAllDone,
  NoticeMore,
  // Start-up and settings.
  ConfigUnusable,
  UnpackFailed,
  LimitRange,
  StallRange,
  LanguageValue,
  // File dialogs.
  FilterAllFiles,
  FilterVideo,
  FilterSubtitle,
  ChooseInput,
  ChooseOutput,
  ChooseOutputDir,
  ChooseSubtitle,
  PathNotUtf8,
  // Media files.
  FileMissing,
  FileEmpty,
  NotRegularFile,
  EndUnreadable,
  EndShort,
  // Hardware encoders.
  NotListed,
  EncoderListUnavailable,
  NotTried,
  TrialTimeout,
  // The window.
  OpenTaskList,
  TasksBusy,  // plural: tasks
  WaitThenQuit,
  InterruptAndQuit,
  Cancel,
  CloseChoicesPlain,
  ReplaceQuestion,
  ReplaceTitle,
  Replace,
  SaveAsQuestion,
  SaveAsTitle,
  Save,
  Select,
  Open,
  RuntimeMissing,
  LoaderMissing,
  Details,
  // Why a smart cut cannot continue the input's video (CannotStart stays last: the checks count on it).
  SmartCutNoVideo,
  SmartCutCodec,
  SmartCutInterlaced,
  SmartCutVariableRate,
  SmartCutFormat,
  SmartCutProfile,
  // Presets: their names, their settings, their file.
  PresetNameEmpty,
  PresetNameLong,
  PresetNameBuiltIn,
  PresetUnknown,
  PresetBuiltInFixed,
  PresetJobUnknown,
  PresetNotObject,
  PresetSettingBad,
  PresetFieldUnknown,
  PresetFieldType,
  PresetFieldRange,
  PresetFieldEncoder,
  PresetFieldPreset,
  PresetFieldBitrate,
  PresetFieldPixelFormat,
  PresetFieldFormat,
  PresetFieldNaming,
  PresetFieldTrackRule,
  PresetFieldNotKept,
  PresetsFileRefused,
  PresetsFileNewer,
  PresetsUnreadableKept,
  PresetsUnreadable,
  PresetsReadOnly,
  ChoosePresetsFile,
  SavePresetsFile,
  FilterPresets,
  // Keeping the machine awake, and what is done when all tasks are.
  InhibitReason,
  WhenDoneUnknown,
  SleepRefused,
  PowerOffRefused,
  // Files dropped on the window, and a finished task's output and command.
  DropNotLocal,
  DropNotMedia,
  DropMissing,
  DropNoMedia,
  DropUnreadable,
  DropCapped,
  NoCommand,
  OpenFolderFailed,
  // How big an output will be and how long it takes, and the target size.
  ForecastCanceled,
  ForecastNoLength,
  ForecastNotEncode,
  TargetSizeNotPositive,
  TargetSizeTooSmall,
  TargetSizeNoLength,
  CannotStart,
};

/// One row of the table: the Chinese and English patterns, and for a text that counts, the
/// English pattern for exactly one (Chinese has a single form).
struct Entry {
  Msg Key;
  std::string_view Zh;
  std::string_view En;
  std::string_view EnOne = {};
};

/// Every row, in the order of Msg.
std::span<const Entry> Table();

/// The pattern of `key` in `lang`; `count` picks the singular form where there is one.
std::string_view Pattern(Language lang, Msg key, std::optional<long long> count = std::nullopt);

/// `pattern` filled with `args`; the pattern itself when they do not fit it (never throws).
std::string Render(std::string_view pattern, fmt::format_args args);

/// The text of `key` in `lang` with positional arguments.
template <class... Args>
std::string TrIn(Language lang, Msg key, const Args&... args) {
  return Render(Pattern(lang, key), fmt::make_format_args(args...));
}

/// The text of `key` in the current language.
template <class... Args>
std::string Tr(Msg key, const Args&... args) {
  return TrIn(CurrentLanguage(), key, args...);
}

/// A counting text in `lang`: `count` is its first argument and picks the form.
template <class... Args>
std::string TrCountIn(Language lang, Msg key, long long count, const Args&... args) {
  return Render(Pattern(lang, key, count), fmt::make_format_args(count, args...));
}

/// A counting text in the current language.
template <class... Args>
std::string TrCount(Msg key, long long count, const Args&... args) {
  return TrCountIn(CurrentLanguage(), key, count, args...);
}

}  // namespace cw::i18n
