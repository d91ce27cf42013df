/*
 * Checks the drop sorting at two levels. Table cases cover ParseUriList and NaturalLess. The
 * DropFiles fixture makes real files under a fresh folder and checks what SortDrop and SortUriList
 * take and refuse, with their reasons. PayloadForm checks the JSON shape of DroppedPayload. SetUp
 * fixes the interface language, so the reasons each test builds with Tr match those the code
 * builds.
 */
#include "shell/drop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/i18n.hpp"
#include "platform/fs.hpp"
#include "standin/standin.hpp"

namespace cw::shell {
namespace {

namespace fs = std::filesystem;

TEST(Drop, ParseUriListKeepsEntriesOnly) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"file:///a.mkv\r\nfile:///b.mkv\r\n", {"file:///a.mkv", "file:///b.mkv"}},
      {"# comment\nfile:///a.mkv\n\n  \nfile:///b.mkv", {"file:///a.mkv", "file:///b.mkv"}},
      {" file:///a.mkv \t\r\n", {"file:///a.mkv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseUriList(c.text), c.want);
  }
}

TEST(Drop, NaturalOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  // "ep01" against "ep1" holds equal numbers ending together, so byte order decides, and '0' sorts
  // before '1'. "10" against "9a" is false because the two-digit run is the larger number.
  const Case cases[] = {
      {"ep2.mkv", "ep10.mkv", true},  {"ep10.mkv", "ep2.mkv", false}, {"a.mkv", "b.mkv", true},
      {"ep02.mkv", "ep3.mkv", true},  {"ep1", "ep1.mkv", true},       {"x", "x", false},
      {"10", "9a", false},            {"ep01", "ep1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_EQ(NaturalLess(c.a, c.b), c.less);
  }
}

class DropFiles : public ::testing::Test {
 protected:
  void SetUp() override { i18n::SetLanguage(i18n::Language::English); }
  std::string Make(const std::string& rel) {
    const fs::path p = dir_.Path() / rel;
    fs::create_directories(p.parent_path());
    // Each file gets one byte so it exists as a regular file. Make returns the native string,
    // while At gives UTF-8 with preferred separators.
    std::ofstream(p) << "x";
    return p.string();
  }
  std::string At(const std::string& rel) const {
    return platform::PathToUtf8((dir_.Path() / platform::PathFromUtf8(rel)).make_preferred());
  }
  std::string Uri(const std::string& rel) const { return "file://" + At(rel); }

  test::TempDir dir_;
};

TEST_F(DropFiles, FolderGivesItsMediaInNaturalOrderWithSubfolders) {
  Make("show/ep10.mkv");
  Make("show/ep2.MP4");
  Make("show/notes.txt");
  Make("show/.hidden.mkv");
  Make("show/.cache/x.mkv");
  Make("show/extra/b1.mkv");
  Make("show/ep2.srt");
  std::error_code ec;
  // The link from extra back to show forms a loop. Failing to create it is tolerated on Windows
  // only.
  fs::create_directory_symlink(At("show"), At("show/extra/loop"), ec);
#ifndef _WIN32
  ASSERT_FALSE(ec) << ec.message();
#endif

  // The sorted names are ep2.MP4, ep2.srt, ep10.mkv, extra, notes.txt, with 'M' sorting below 's'.
  // Hidden entries are skipped, notes.txt is passed over silently, and the loop adds b1.mkv only
  // once.
  const auto d = SortDrop({At("show")});
  EXPECT_EQ(d.Media, (std::vector<std::string>{At("show/ep2.MP4"), At("show/ep10.mkv"),
                                               At("show/extra/b1.mkv")}));
  EXPECT_EQ(d.Subtitles, (std::vector<std::string>{At("show/ep2.srt")}));
  EXPECT_TRUE(d.Refused.empty());
  EXPECT_EQ(d.Notice, "");
}

// URI lists come only from the Linux shell; Windows hands over paths.
#ifndef _WIN32
TEST_F(DropFiles, EachRefusedAloneTheRestGoOn) {
  Make("a.mkv");
  Make("b.txt");
  Make("empty/readme.txt");
  // Each entry is taken or refused on its own, and refusals keep the order of the list.
  const std::string list = "http://example.com/v.mp4\r\n" + Uri("a.mkv") + "\r\nfile://" +
                           At("b.txt") + "\r\nfile://otherhost/v.mkv\r\n" + Uri("gone.mkv") +
                           "\r\n" + Uri("empty") + "\r\nfile:///bad%zz\r\nfile:///x%FF.mkv\r\n";
  const auto d = SortUriList(list);
  EXPECT_EQ(d.Media, std::vector<std::string>{At("a.mkv")});
  struct Want {
    std::string item;
    i18n::Msg reason;
  };
  const std::vector<Want> want = {
      {"http://example.com/v.mp4", i18n::Msg::DropNotLocal},
      {At("b.txt"), i18n::Msg::DropNotMedia},
      {"file://otherhost/v.mkv", i18n::Msg::DropNotLocal},
      {At("gone.mkv"), i18n::Msg::DropMissing},
      {At("empty"), i18n::Msg::DropNoMedia},
      {"file:///bad%zz", i18n::Msg::DropNotLocal},
  };
  // The one extra refusal is the last entry, whose escape gives a byte that is not UTF-8. It is
  // checked below by its shown form.
  ASSERT_EQ(d.Refused.size(), want.size() + 1);
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].item);
    EXPECT_EQ(d.Refused[i].Item, want[i].item);
    EXPECT_EQ(d.Refused[i].Reason, i18n::Tr(want[i].reason));
  }
  // A name that is not UTF-8 is shown with the replacement character.
  EXPECT_EQ(d.Refused.back().Item, "/x\xEF\xBF\xBD.mkv");
}

TEST_F(DropFiles, PercentEscapesAndLocalhost) {
  const std::string path = Make("电影 #1 %.mkv");
  // At("") ends with a separator, so the escaped name follows it directly. The "localhost" host is
  // accepted, and the escapes must give exactly the name Make wrote, space, '#' and '%' included.
  const auto d = SortUriList("file://localhost" + At("") + "%E7%94%B5%E5%BD%B1%20%231%20%25.mkv\n");
  EXPECT_EQ(d.Media, std::vector<std::string>{path});
  EXPECT_TRUE(d.Refused.empty());
}

#endif

TEST_F(DropFiles, FoldersStopAtTheLimitWithANotice) {
  for (int i = 1; i <= 5; ++i) Make("many/" + std::to_string(i) + ".mkv");
  // With a limit of 3, files 1 to 3 are taken in natural order. 4 sets the cap, and 5 is passed
  // over too.
  const auto d = SortDrop({At("many")}, 3);
  EXPECT_EQ(d.Media, (std::vector<std::string>{At("many/1.mkv"), At("many/2.mkv"), At("many/3.mkv")}));
  EXPECT_EQ(d.Notice, i18n::Tr(i18n::Msg::DropCapped, 3));
  EXPECT_TRUE(d.Refused.empty()) << "a full folder is no empty one";
}

TEST(Drop, PayloadForm) {
  Dropped d;
  d.Media = {"/v/a.mkv"};
  d.Refused = {{"http://x", "Not a file on this computer"}};
  // An integer x and a fractional y both pass through as numbers, and the unset Subtitles must
  // still appear as an empty array.
  const Json j = DroppedPayload(d, 10, 20.5);
  EXPECT_EQ(j["media"], Json({"/v/a.mkv"}));
  EXPECT_EQ(j["subtitles"], Json::array());
  EXPECT_EQ(j["refused"][0]["item"], "http://x");
  EXPECT_EQ(j["y"], 20.5);
}

}  // namespace
}  // namespace cw::shell
