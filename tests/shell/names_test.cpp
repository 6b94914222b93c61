// Database names on the host, end to end: names in Japanese in the host's
// charset (UTF-8, and EUC-JP under a locale of that charset), host names
// without a Shift-JIS form, and names as long as the program's buffers take.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/locales.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

bool host_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The names in a host folder that end in .DB or .IDX, sorted.
std::vector<std::string> database_files(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    const auto ends = [&](const std::string& ext) {
      return name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
    };
    if (ends(".DB") || ends(".IDX")) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A dump's text with its lines joined, so a message that wraps is found whole.
std::string joined(std::string dump) {
  std::erase(dump, '\n');
  return dump;
}

// Line 1 of JEV.DEF as the program writes it: the name, ';' up to byte 79.
std::string definition_line(const std::string& sjis_name) {
  return sjis_name + std::string(79 - sjis_name.size(), ';') + "\r\n";
}

struct names_e2e : ::testing::Test {
  temp_dir dir;
  headless_program jev{JEV_PROGRAM, dir.path};
  void SetUp() override { jev.env = "LC_ALL=C.UTF-8"; }
  // The JEV.DEF made where none was found, in the configuration folder.
  std::string def() const { return read_host_file(dir.made_definition()); }
  // A name in the folder as line 1 of the configuration folder's JEV.DEF
  // gives it: its absolute DOS path (C: is the host's root).
  std::string here(const std::string& sjis_name) const {
    std::string dos = "C:" + dir.path + "/" + sjis_name;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
  }
};

using HostNamesProgram = names_e2e;

TEST_F(HostNamesProgram, AJapaneseNameIsTheHostsNameAndShiftJisInside) {
  jev.run(U8(u8"メモ '#s'"), "snap ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  EXPECT_EQ(database_files(dir.path), (std::vector<std::string>{U8(u8"メモ.DB"), U8(u8"メモ.IDX")}));
  const std::vector<std::string> d = jev.dumps();
  ASSERT_FALSE(d.empty());
  EXPECT_NE(dump_line(d[0], 1).find(U8(u8" メモ JEV_v0.3")), std::string::npos) << d[0];
  EXPECT_EQ(def().substr(0, 81), definition_line(here("メモ"))) << "line 1 in Shift-JIS, as every line";
  // The next start without a name opens it again from line 1.
  jev.run("", "snap ESC \"Y\"");
  ASSERT_FALSE(jev.dumps().empty());
  EXPECT_NE(dump_line(jev.dumps()[0], 1).find(U8(u8"\\メモ JEV_v0.3")), std::string::npos) << jev.dumps()[0];
}

// The chooser lists a Japanese host name in Shift-JIS and opens it; a host
// name without a Shift-JIS form is listed with a stand-in and refused with
// the reason when picked.
TEST_F(HostNamesProgram, TheChooserListsOpensAndRefusesHostNames) {
  jev.run(U8(u8"日記 '#s'"), "ESC \"Y\"");
  jev.run("aaa '#s'", "ESC \"Y\"");
  const std::string emoji = dir.at(U8(u8"😀.DB"));
  write_host_file(emoji, std::string(40, 'x'));
  // F9, TAB to the file list: AAA.DB, the stand-in (0x86) and 日記 (0x93).
  jev.run("aaa", "F9 TAB snap Down RET snap ESC Down RET snap ESC \"Y\"");
  const std::vector<std::string> d = jev.dumps();
  ASSERT_GE(d.size(), 3u);
  const std::string slot = U8(u8"│     ");  // the box's side, then the file list's column
  EXPECT_NE(dump_line(d[0], 3).find(slot + "AAA.DB "), std::string::npos) << d[0];
  EXPECT_NE(dump_line(d[0], 4).find(slot + U8(u8"〓.DB ")), std::string::npos) << d[0];
  EXPECT_NE(dump_line(d[0], 5).find(slot + U8(u8"日記.DB ")), std::string::npos) << d[0];
  EXPECT_NE(dump_line(d[1], 9).find(U8(u8"ﾌｧｲﾙ名にShift-JISにない文字があります")), std::string::npos) << d[1];
  EXPECT_NE(dump_line(d[2], 1).find(U8(u8"日記.DB JEV_v0.3")), std::string::npos) << d[2];
  EXPECT_NE(def().find("日記.DB;"), std::string::npos) << "the picked path, in Shift-JIS";
  EXPECT_EQ(read_host_file(emoji), std::string(40, 'x')) << "the refused file is untouched";
  // A name typed in the chooser's field reaches the host file of that name.
  jev.run("aaa", U8(u8"F9 \"日記\" RET snap ESC \"Y\""));
  ASSERT_FALSE(jev.dumps().empty());
  EXPECT_NE(dump_line(jev.dumps()[0], 1).find(U8(u8" 日記 JEV_v0.3")), std::string::npos) << jev.dumps()[0];
}

// Under a non-UTF-8 locale the host's names are in its charset.
TEST_F(HostNamesProgram, UnderAnEucJpLocaleNamesAreEucJp) {
  const std::string locpath = eucjp_locpath();
  if (locpath.empty()) GTEST_SKIP() << "ja_JP.eucjp cannot be built here (localedef)";
  // glibc keeps a few bytes of the LOCPATH it read for good: no leak of ours.
  jev.env = "LOCPATH=" + shell_quote(locpath) + " LC_ALL=" + EUCJP_LOCALE + " ASAN_OPTIONS=detect_leaks=0";
  const std::string euc = "\xA5\xE1\xA5\xE2";  // メモ in EUC-JP
  jev.run(shell_quote(euc) + " '#s'", "snap ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  EXPECT_EQ(database_files(dir.path), (std::vector<std::string>{euc + ".DB", euc + ".IDX"}));
  ASSERT_FALSE(jev.dumps().empty());
  EXPECT_NE(dump_line(jev.dumps()[0], 1).find(U8(u8" メモ JEV_v0.3")), std::string::npos) << jev.dumps()[0];
  EXPECT_EQ(def().substr(0, 81), definition_line(here("メモ")));
  // The chooser lists it in Shift-JIS and opens it; a folder whose EUC-JP
  // name has no Shift-JIS form (a byte that is no EUC-JP) is refused.
  ASSERT_EQ(mkdir(dir.at("bad\xFF").c_str(), 0755), 0);
  jev.run("aaa '#s'", "ESC \"Y\"");
  jev.run("aaa", "F9 TAB snap TAB Down RET snap Space ESC ESC \"Y\"");
  const std::vector<std::string> d = jev.dumps();
  ASSERT_GE(d.size(), 2u);
  EXPECT_NE(dump_line(d[0], 4).find(U8(u8"│     メモ.DB ")), std::string::npos) << d[0];
  EXPECT_NE(dump_line(d[0], 4).find(U8(u8"bad〓")), std::string::npos) << d[0];
  EXPECT_NE(dump_line(d[1], 9).find(U8(u8"ﾌｧｲﾙ名にShift-JISにない文字があります")), std::string::npos) << d[1];
  jev.run("aaa", "F9 TAB Down RET snap ESC \"Y\"");
  ASSERT_FALSE(jev.dumps().empty());
  EXPECT_NE(dump_line(jev.dumps()[0], 1).find(U8(u8"メモ.DB JEV_v0.3")), std::string::npos) << jev.dumps()[0];
}

// Names past DOS's 8 + 3 work; a name past the program's buffers, one
// whose full path is past the canonical limit, or one the program cannot
// spell, is refused with the reason before anything is created.
TEST_F(HostNamesProgram, LongNamesWorkAndNamesPastTheLimitsAreRefused) {
  const std::string long_ok(75, 'n');  // 78 bytes with ".DB"
  struct {
    std::string name;
    bool made;
    const char8_t* message;
  } cases[] = {
      {"notes2024", true, nullptr},
      {"my.notes.DB", true, nullptr},
      {long_ok, true, nullptr},
      {long_ok + "n", false, u8"ﾌｧｲﾙ名が長すぎます(.DBを含め78ﾊﾞｲﾄまで)"},
      {std::string(80, 'n'), false, u8"ﾌｧｲﾙ名が長すぎます(.DBを含め78ﾊﾞｲﾄまで)"},
      // A command-line name that is no UTF-8 has no Shift-JIS form either.
      {"memo\xff", false, u8"[memo〓] ﾌｧｲﾙ名にShift-JISにない文字があります"},
  };
  for (const auto& c : cases) {
    temp_dir here;
    headless_program p(JEV_PROGRAM, here.path);
    p.env = "LC_ALL=C.UTF-8";
    p.run(c.name + " '#s'", "ESC \"Y\"");
    const std::vector<std::string> files = database_files(here.path);
    if (c.made) {
      EXPECT_EQ(files.size(), 2u) << c.name;
      EXPECT_EQ(p.dumps().size(), 1u) << c.name << ": ran and ended";
    } else {
      EXPECT_TRUE(files.empty()) << c.name;
      ASSERT_FALSE(p.dumps().empty()) << c.name;
      EXPECT_NE(joined(p.dumps().back()).find(U8(c.message)), std::string::npos) << c.name << "\n" << p.dumps().back();
    }
  }
  // A current directory whose host name has no Shift-JIS form.
  ASSERT_EQ(mkdir(dir.at("bad\xFF").c_str(), 0755), 0);
  headless_program in_bad(JEV_PROGRAM, dir.at("bad\xFF"));
  in_bad.env = "LC_ALL=C.UTF-8";
  in_bad.run("memo '#s'", "ESC \"Y\"");
  EXPECT_TRUE(database_files(dir.at("bad\xFF")).empty());
  ASSERT_FALSE(in_bad.dumps().empty());
  EXPECT_NE(in_bad.dumps().back().find(U8(u8"[memo] ﾊﾟｽにShift-JISにない文字があります")), std::string::npos)
      << in_bad.dumps().back();
  // A current directory far deeper than DOS's 64 bytes.
  std::string deep = dir.path;
  for (int i = 0; i < 4; ++i) {
    deep += "/" + std::string(50, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  headless_program in_deep(JEV_PROGRAM, deep);
  in_deep.env = "LC_ALL=C.UTF-8";
  in_deep.run("memo '#s'", "ESC \"Y\"");
  EXPECT_TRUE(host_exists(deep + "/MEMO.DB"));
  EXPECT_TRUE(host_exists(deep + "/MEMO.IDX"));
  // There the chooser cannot hand the full path over (it would not fit the
  // name buffers): picking says so and the dialog goes on.
  in_deep.run("memo", "F9 TAB RET snap ESC ESC \"Y\"");
  ASSERT_FALSE(in_deep.dumps().empty());
  EXPECT_NE(dump_line(in_deep.dumps()[0], 9).find(U8(u8"ﾌｧｲﾙ名が長すぎます(.DBを含め78ﾊﾞｲﾄまで)")), std::string::npos)
      << in_deep.dumps()[0];
  // ... and one whose full path is past the canonical name's 1023 bytes.
  for (int i = 0; i < 4; ++i) {
    deep += "/" + std::string(240, static_cast<char>('e' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  headless_program too_deep(JEV_PROGRAM, deep);
  too_deep.env = "LC_ALL=C.UTF-8";
  too_deep.run("memo '#s'", "ESC \"Y\"");
  EXPECT_TRUE(database_files(deep).empty());
  ASSERT_FALSE(too_deep.dumps().empty());
  EXPECT_NE(joined(too_deep.dumps().back()).find(U8(u8"ﾊﾟｽ名が長すぎます(1023ﾊﾞｲﾄまで)")), std::string::npos)
      << too_deep.dumps().back();
}

}  // namespace
