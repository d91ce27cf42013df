/*
 * Tests the task's JSON form: which keys a fresh task writes and in what order, a full round trip,
 * reading keys regardless of case, errors that name the field, replacement of invalid UTF-8, and
 * the exact text of the event payloads.
 */
#include "task/task.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace cw::task {
namespace {

// On a parse failure the test is marked failed and a null Json is returned, which TaskFromJson
// refuses.
Json parse(std::string_view text) {
  auto j = ParseJson(text);
  EXPECT_TRUE(j.has_value()) << text;
  return j ? *j : Json();
}

TEST(TaskJson, FreshTaskLeavesOutRunFieldsButKeepsRecords) {
  Task t;
  t.ID = "0a1b2c3d";
  t.Type = "remux";
  t.Status = "pending";
  Json j = ToJson(t);
  // A default task has none of the optional run fields.
  for (const char* key : {"cut", "args", "logs", "error", "completedAt"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(j.contains(key));
  }
  for (const char* key : {"progress", "encode", "remux", "subtitle"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(j.contains(key));
    EXPECT_TRUE(j[key].is_object());
  }
  EXPECT_EQ(j["encode"]["videoCodec"], "");
  // Unset optional lists are written as null, not as empty arrays.
  EXPECT_TRUE(j["subtitle"]["subtitles"].is_null());
  EXPECT_TRUE(j["remux"]["mapStreams"].is_null());
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Key order is part of the form: the fixed keys in order, then warnings and createdAt.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "inputFile", "outputFile", "status",
                                            "progress", "encode", "remux", "subtitle",
                                            "warnings", "createdAt"}));
  EXPECT_EQ(j["warnings"], Json::array());
}

TEST(TaskJson, FinishedTaskRoundTrips) {
  Task t;
  t.ID = "deadbeef";
  t.Type = "burn_subtitle";
  t.InputFile = "/v/in put.mkv";
  t.OutputFile = "/v/out.mp4";
  t.Status = "failed";
  t.Progress.Frame = 12;
  t.Progress.Percent = 42.5;
  t.Progress.Time = "00:00:01.00";
  t.Encode.VideoCodec = "libx264";
  t.Encode.CRF = 23;
  t.Encode.FPS = 23.976;
  // An empty list that was set must come back as an empty list, not as null.
  t.Remux.MapStreams = std::vector<std::int64_t>{};
  ffmpeg::SubTrack track;
  track.Source = "external";
  track.FilePath = "/s/a.ass";
  track.Alignment = 2;
  t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{track};
  t.Args = {"-y", "-i", "/v/in put.mkv", "/v/out.mp4"};
  t.Logs = {"line one", "", "frame=1"};
  t.Error = "字幕烧录失败: exit status 1";
  t.Warnings = {"输入文件可能不完整: 输出 5.0 秒, 输入标称 10.0 秒"};
  t.Cut = ffmpeg::Cut{10, 25.5, "smart"};
  t.CreatedAt = std::chrono::system_clock::now();
  t.CompletedAt = t.CreatedAt + std::chrono::milliseconds(1500);
  // Cancel is set so the test can show it is neither written nor read back.
  t.Cancel = [] {};

  Json j = ToJson(t);
  EXPECT_FALSE(j.contains("cancel"));
  auto back = TaskFromJson(j);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  // The round trip is checked by comparing the dumped text of both JSON forms.
  EXPECT_EQ(DumpJson(ToJson(*back)), DumpJson(j));
  EXPECT_EQ(back->CreatedAt, t.CreatedAt);
  EXPECT_EQ(back->CompletedAt, t.CompletedAt);
  EXPECT_EQ(back->Encode, t.Encode);
  EXPECT_EQ(back->Remux, t.Remux);  // an empty given list stays a list, the others stay null
  EXPECT_EQ(back->Subtitle, t.Subtitle);
  EXPECT_EQ(back->Warnings, t.Warnings);
  EXPECT_EQ(back->Cut, t.Cut);
  EXPECT_EQ(j["cut"], parse(R"({"start":10.0,"end":25.5,"mode":"smart"})"));
  EXPECT_FALSE(back->Cancel);
}

TEST(TaskJson, ReadsKeysWithoutRegardToCaseAndIgnoresUnknown) {
  auto t = TaskFromJson(parse(R"({"TYPE":"encode","InputFile":"a.mkv","outputfile":"b.mp4",
      "Encode":{"VIDEOCODEC":"libx264","crf":20},"whatever":[1,2],"cancel":"x",
      "args":null,"completedAt":null})"));
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(t->Type, "encode");
  EXPECT_EQ(t->InputFile, "a.mkv");
  EXPECT_EQ(t->OutputFile, "b.mp4");
  EXPECT_EQ(t->Encode.VideoCodec, "libx264");
  EXPECT_EQ(t->Encode.CRF, 20);
  EXPECT_TRUE(t->Args.empty());
  EXPECT_FALSE(t->CompletedAt.has_value());
}

TEST(TaskJson, RefusesWrongTypesNamingTheField) {
  struct Case {
    const char* json;
    const char* mention;  // part of the message
  };
  const Case cases[] = {
      {R"({"encode":{"crf":"23"}})", "encode.crf"},
      {R"({"encode":{"width":""}})", "encode.width"},  // an emptied number box
      {R"({"encode":{"crf":23.5}})", "encode.crf"},
      {R"({"encode":{"fps":"25"}})", "encode.fps"},
      {R"({"encode":"libx264"})", "encode"},
      {R"({"id":5})", "id"},
      {R"({"inputFile":["a","b"]})", "inputFile"},
      {R"({"remux":{"mapStreams":["1"]}})", "mapStreams"},
      {R"({"remux":{"subFiles":"a.srt"}})", "subFiles"},
      {R"({"subtitle":{"subtitles":[{"index":"2"}]}})", "index"},
      {R"({"progress":{"percent":"50"}})", "percent"},
      {R"({"cut":{"start":"00:10"}})", "cut.start"},
      {R"({"cut":[10,20]})", "cut"},
      {R"({"args":"-y"})", "args"},
      {R"({"logs":[1]})", "logs"},
      {R"({"createdAt":"yesterday"})", "createdAt"},
      {R"({"completedAt":17})", "completedAt"},
      {R"([])", "object"},
      {R"("task")", "object"},
      {R"(null)", "object"},
  };
  // Each case must fail, and its message must contain the field's path or name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto t = TaskFromJson(parse(c.json));
    ASSERT_FALSE(t.has_value());
    EXPECT_NE(t.error().message().find(c.mention), std::string::npos) << t.error().message();
  }
}

TEST(TaskJson, InvalidUtf8InLinesIsWrittenAsReplacement) {
  Task t;
  // Two bytes that are not valid UTF-8.
  t.Logs = {std::string("bad \xff\xfe byte")};
  std::string text = DumpJson(ToJson(t));
  // Each invalid byte is written as U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_NE(text.find("bad \xEF\xBF\xBD\xEF\xBF\xBD byte"), std::string::npos) << text;
}

TEST(TaskJson, EventPayloads) {
  ffmpeg::Progress p;
  p.Frame = 3;
  // Every progress field appears, with its zero or empty default, in the fixed order.
  EXPECT_EQ(DumpJson(ProgressPayload("abc", p)),
            R"({"taskId":"abc","progress":{"frame":3,"fps":0.0,"q":0.0,"size":"","time":"",)"
            R"("bitrate":"","speed":"","eta":"","percent":0.0,"elapsed":0.0}})");
  EXPECT_EQ(DumpJson(LogPayload("abc", "")), R"({"taskId":"abc","line":""})");
}

}  // namespace
}  // namespace cw::task
