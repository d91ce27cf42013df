/*
 * Tests the JSON forms of the job-setting records: the exact written text and key order, null kept
 * apart from an empty list, round trips, keys read without regard to case, and wrong types
 * refused. Each refusal is checked by searching the error message for the expected field path.
 */
#include "ffmpeg/job_settings.hpp"

#include <gtest/gtest.h>

namespace cw::ffmpeg {
namespace {

// A parse failure fails the test but still returns a null Json, which the readers take as an empty
// record, so the case goes on and reports its mismatch too.
Json parse(std::string_view text) {
  auto j = ParseJson(text);
  EXPECT_TRUE(j) << text;
  return j ? *j : Json();
}

TEST(SettingsJson, WritesEveryFieldInOrderAndNullForListsNeverGiven) {
  // The expected text fixes key order and spelling; a double 0 prints as 0.0 and a nullopt list as
  // null.
  EXPECT_EQ(DumpJson(ToJson(EncodeSettings{})),
            R"({"videoCodec":"","audioCodec":"","hwEncoder":"","width":0,"height":0,"fps":0.0,)"
            R"("videoBitrate":"","audioBitrate":"","crf":0,"preset":"","pixelFormat":"","mapStreams":null,)"
            R"("deinterlace":false,"targetSize":0.0})");
  EXPECT_EQ(DumpJson(ToJson(RemuxSettings{})),
            R"({"outputFormat":"","mapStreams":null,"subFiles":null,"audioFiles":null})");
  EXPECT_EQ(DumpJson(ToJson(SubtitleSettings{})), R"({"subtitles":null})");
  // An empty vector, unlike nullopt, is written as [].
  EXPECT_EQ(DumpJson(ToJson(SubtitleSettings{std::vector<SubTrack>{}})), R"({"subtitles":[]})");
  EXPECT_EQ(DumpJson(ToJson(SubTrack{"external", 2, "a.srt", "", 6, 30})),
            R"({"source":"external","index":2,"filePath":"a.srt","language":"",)"
            R"("alignment":6,"marginV":30})");
}

TEST(SettingsJson, RemuxListsKeepNullVersusEmpty) {
  // A null document reads like {}. A later key that matches an earlier one without regard to case
  // replaces it, so the last case ends with mapStreams [2], and the unknown extra object is
  // dropped.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"{}", R"({"outputFormat":"","mapStreams":null,"subFiles":null,"audioFiles":null})"},
      {"null", R"({"outputFormat":"","mapStreams":null,"subFiles":null,"audioFiles":null})"},
      {R"({"mapStreams":null,"subFiles":[],"AUDIOFILES":["a.m4a"]})",
       R"({"outputFormat":"","mapStreams":null,"subFiles":[],"audioFiles":["a.m4a"]})"},
      {R"({"outputformat":"mp4","mapStreams":[3,1,1],"mapstreams":[2],"extra":{"x":1}})",
       R"({"outputFormat":"mp4","mapStreams":[2],"subFiles":null,"audioFiles":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = RemuxSettingsFromJson(parse(c.in));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(DumpJson(ToJson(*r)), c.out);
  }
}

TEST(SettingsJson, RoundTripsEveryRecord) {
  // TargetSize stays at its default 0. Height -1 and the fraction 23.976 must come back unchanged.
  EncodeSettings enc{"libx264", "aac",  "hevc_qsv", 1280,     -1,       23.976,
                     "5000k",   "192k", 23,         "medium", "yuv420p",
                     std::vector<std::int64_t>{0, 2}, true};
  auto e = EncodeSettingsFromJson(parse(DumpJson(ToJson(enc))));
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, enc);

  // An empty SubFiles and a nullopt AudioFiles must each come back as they went.
  RemuxSettings rem{"mkv", std::vector<std::int64_t>{0, 3}, std::vector<std::string>{},
                    std::nullopt};
  auto rm = RemuxSettingsFromJson(parse(DumpJson(ToJson(rem))));
  ASSERT_TRUE(rm);
  EXPECT_EQ(*rm, rem);

  // A path with backslashes, a space and non-ASCII characters checks that text survives escaping.
  SubtitleSettings sub{std::vector<SubTrack>{{"internal", 3, "", "chi", 2, 0},
                                             {"external", 0, "D:\\s\\字幕 a.ass", "", 10, 500}}};
  auto s = SubtitleSettingsFromJson(parse(DumpJson(ToJson(sub))));
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, sub);
}

TEST(SettingsJson, ReadsKeysWithoutCaseAndKeepsAbsentOrNullFieldsEmpty) {
  // width null leaves 0, the whole number 25 is taken for the double fps, and the unknown key is
  // ignored.
  auto e = EncodeSettingsFromJson(
      parse(R"({"VIDEOCODEC":"libx265","Crf":28,"fps":25,"width":null,"unknown":"x"})"));
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->VideoCodec, "libx265");
  EXPECT_EQ(e->CRF, 28);
  EXPECT_EQ(e->FPS, 25.0);
  EXPECT_EQ(e->Width, 0);
  EXPECT_EQ(e->AudioCodec, "");

  auto s = SubtitleSettingsFromJson(
      parse(R"({"Subtitles":[{"Source":"external","FILEPATH":"a.srt","marginv":40}]})"));
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_TRUE(s->Subtitles);
  ASSERT_EQ(s->Subtitles->size(), 1u);
  EXPECT_EQ((*s->Subtitles)[0], (SubTrack{"external", 0, "a.srt", "", 0, 40}));
}

enum class Rec { Encode, Remux, Subtitle };

// The error message of reading `json` as the record, or "" when it reads.
std::string readError(Rec rec, std::string_view json) {
  Json j = parse(json);
  switch (rec) {
    case Rec::Encode:
      if (auto r = EncodeSettingsFromJson(j); !r) return r.error().message();
      break;
    case Rec::Remux:
      if (auto r = RemuxSettingsFromJson(j); !r) return r.error().message();
      break;
    case Rec::Subtitle:
      if (auto r = SubtitleSettingsFromJson(j); !r) return r.error().message();
      break;
  }
  // Reached only when the read succeeded.
  return "";
}

TEST(SettingsJson, RefusesWrongTypesAndNamesTheField) {
  // What the page can send wrongly: a text in a number box, an emptied box, a fraction.
  struct Case {
    // crf 23.0 and 2e1 are refused though their values are whole: an integer field takes only a
    // number written as an integer. 9223372036854775808 is one above the largest int64 and is
    // refused, as is the largest uint64 in a stream list.
    Rec rec;
    const char* json;
    // For a subtitle track only the key is expected, so the path prefix of nested errors is left
    // open.
    const char* field;  // expected in the message
  } cases[] = {
      {Rec::Encode, R"({"crf":"23"})", "EncodeSettings.crf"},
      {Rec::Encode, R"({"width":""})", "EncodeSettings.width"},
      {Rec::Encode, R"({"height":480.5})", "EncodeSettings.height"},
      {Rec::Encode, R"({"crf":23.0})", "EncodeSettings.crf"},
      {Rec::Encode, R"({"crf":2e1})", "EncodeSettings.crf"},
      {Rec::Encode, R"({"fps":"25"})", "EncodeSettings.fps"},
      {Rec::Encode, R"({"videoCodec":5})", "EncodeSettings.videoCodec"},
      {Rec::Encode, R"({"width":9223372036854775808})", "EncodeSettings.width"},
      {Rec::Encode, R"([])", "EncodeSettings"},
      {Rec::Remux, R"({"mapStreams":[0,"1"]})", "RemuxSettings.mapStreams"},
      {Rec::Remux, R"({"mapStreams":[0,1.5]})", "RemuxSettings.mapStreams"},
      {Rec::Remux, R"({"mapStreams":[18446744073709551615]})", "RemuxSettings.mapStreams"},
      {Rec::Remux, R"({"subFiles":"a.srt"})", "RemuxSettings.subFiles"},
      {Rec::Remux, R"({"audioFiles":[null]})", "RemuxSettings.audioFiles"},
      {Rec::Subtitle, R"({"subtitles":[{"index":"3"}]})", "index"},
      {Rec::Subtitle, R"({"subtitles":[{"alignment":2.5}]})", "alignment"},
      {Rec::Subtitle, R"({"subtitles":{}})", "SubtitleSettings.subtitles"},
      {Rec::Subtitle, R"({"subtitles":[7]})", "SubtitleSettings.subtitles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string msg = readError(c.rec, c.json);
    // A search rather than equality, so the message may carry more text around the field path.
    EXPECT_NE(msg.find(c.field), std::string::npos) << msg;
  }
  // Whole numbers and fractional frame rates are fine.
  EXPECT_EQ(readError(Rec::Encode, R"({"crf":-1,"fps":23.976,"width":1280})"), "");
  // An integer literal is accepted for fps, and the crf of -1 above reads without complaint, as
  // the readers check no ranges.
  EXPECT_EQ(readError(Rec::Encode, R"({"fps":30})"), "");
}

}  // namespace
}  // namespace cw::ffmpeg
