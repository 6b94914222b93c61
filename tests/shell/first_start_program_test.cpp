// The real program's first start: what it says and the status it ends with
// for a notebook that is not there and for a wrong command line, where a new
// JEV.DEF goes, and a JEV.DEF written in UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

const std::string USAGE_HEAD = "usage: jev [DB [-n | -s]]\n";

// Runs the program in the folder with standard input closed: its standard
// error (standard output dropped) and its status.
std::string stderr_of(const std::string& folder, const std::string& args, int* status) {
  return shell("{ cd " + shell_quote(folder) + " && PATH=/nonexistent " JEV_PROGRAM " " + args +
                   " 2>&1 >/dev/null </dev/null; }",
               status);
}

// Every file below the folder, its own working files aside.
std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = e.path().string().substr(folder.size() + 1);
    if (name.rfind(".state", 0) == 0 || name == "keys.txt" || name == "screen.txt" || name == "out.txt") continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An option the program does not know, or -n/-s where the database name
// belongs, is a usage error: the usage text on standard error, status 2,
// nothing made, no screen.
TEST(FirstStartProgram, AnUnknownOptionIsAUsageError) {
  const char* cases[] = {"--bogus", "-x", "-s", "-n memo", "memo -x", "memo -sx", "memo --new", "memo --help"};
  for (const char* args : cases) {
    temp_dir dir;
    int status = -1;
    const std::string err = stderr_of(dir.path, args, &status);
    EXPECT_EQ(status, 2) << args;
    EXPECT_EQ(err.substr(0, USAGE_HEAD.size()), USAGE_HEAD) << args << "\n" << err;
    EXPECT_NE(err.find("'#n' and '#s'"), std::string::npos) << err;
    EXPECT_EQ(files_in(dir.path), std::vector<std::string>{}) << args << ": nothing made";
  }
}

// Each start that opens nothing: its message on the screen and its status.
TEST(FirstStartProgram, EachStartThatOpensNothingSaysWhyWithItsStatus) {
  struct {
    const char* args;
    const char* file;   // put in the folder first ("" none)
    const char* bytes;  // its contents
    int status;
    std::vector<std::u8string> lines;  // the screen's first lines
  } cases[] = {
      {"memo", "", "", 1, {u8"[memo] がｵｰﾌﾟﾝできません", u8"jev memo -s で作成します"}},
      {"memo.db", "", "", 1, {u8"[memo.db] がｵｰﾌﾟﾝできません", u8"jev memo.db -s で作成します"}},
      // A file that is there but no note database is no case for -s.
      {"text", "TEXT.DB", "just some text, not a note database", 1, {u8"text はJEVのDBファイルではありません", u8""}},
      // A second argument that is no option: the usage on the screen.
      {"memo '#x'", "", "", 2, {u8"", u8" (前回ﾌｧｲﾙをｵｰﾌﾟﾝ)          jev"}},
      // No JEV.DEF anywhere and no name: the usage, nothing to open.
      {"", "", "", 1, {u8"", u8" (前回ﾌｧｲﾙをｵｰﾌﾟﾝ)          jev"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    temp_dir dir;
    if (c.file[0] != 0) write_host_file(dir.at(c.file), c.bytes);
    headless_program jev(JEV_PROGRAM, dir.path);
    jev.run(c.args, "");
    EXPECT_EQ(jev.status, c.status);
    const std::vector<std::string> d = jev.dumps();
    ASSERT_FALSE(d.empty());
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(dump_line(d.back(), static_cast<int>(i) + 1), U8(c.lines[i])) << d.back();
    EXPECT_FALSE(std::filesystem::exists(dir.at("MEMO.DB")));
    EXPECT_FALSE(std::filesystem::exists(dir.made_definition())) << "nothing remembered";
  }
}

// The usage text shows the options as Linux commands write them and the
// '#' forms quoted, so that they can be typed as shown.
TEST(FirstStartProgram, TheUsageTextQuotesTheHashOptions) {
  temp_dir dir;
  headless_program jev(JEV_PROGRAM, dir.path);
  jev.run("", "");
  const std::vector<std::string> d = jev.dumps();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(dump_line(d.back(), 4), U8(u8" (DB新規作成;大小文字区別)  jev db_file -n  ('#n')")) << d.back();
  EXPECT_EQ(dump_line(d.back(), 5), U8(u8" (DB新規作成;大小文字同一)  jev db_file -s  ('#s')")) << d.back();
}

// Where no JEV.DEF is found the new one is made in the configuration folder
// (0700, made as needed), naming the database by its absolute path: a start
// without arguments from another folder opens it. A JEV.DEF in the current
// folder still comes first, and is the one rewritten.
TEST(FirstStartProgram, ANewDefinitionFileIsMadeInTheConfigurationFolder) {
  temp_dir top;
  const std::string notes = top.at("notes"), elsewhere = top.at("elsewhere"), config = top.at("cfg/deep");
  std::filesystem::create_directories(notes);
  std::filesystem::create_directories(elsewhere);
  headless_program in_notes(JEV_PROGRAM, notes), in_elsewhere(JEV_PROGRAM, elsewhere);
  in_notes.env = in_elsewhere.env = "XDG_CONFIG_HOME=" + shell_quote(config);
  in_notes.run("memo -s", "ESC \"Y\"");
  ASSERT_EQ(in_notes.status, 0);
  const std::string def_path = config + "/jev/JEV.DEF";
  std::string dos = "C:" + notes + "/memo";
  std::replace(dos.begin(), dos.end(), '/', '\\');
  EXPECT_EQ(read_host_file(def_path).substr(0, 81), dos + std::string(79 - dos.size(), ';') + "\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((config + "/jev").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a missing parent made private too";
  EXPECT_FALSE(std::filesystem::exists(notes + "/JEV.DEF")) << "none made in the current folder";

  in_elsewhere.run("", "snap ESC \"Y\"");
  EXPECT_EQ(in_elsewhere.status, 0);
  ASSERT_FALSE(in_elsewhere.dumps().empty());
  EXPECT_NE(dump_line(in_elsewhere.dumps()[0], 1).find("\\memo JEV_v0.3"), std::string::npos) << in_elsewhere.dumps()[0];

  // One in the current folder is used and rewritten; the configuration
  // folder's stays as it was.
  const std::string kept = read_host_file(def_path);
  const std::string local = "memo" + std::string(75, ';') + "\r\n; mine\r\n";
  write_host_file(notes + "/JEV.DEF", local);
  in_notes.run("other -s", "ESC \"Y\"");
  EXPECT_EQ(in_notes.status, 0);
  EXPECT_EQ(read_host_file(notes + "/JEV.DEF"), "other" + std::string(74, ';') + "\r\n; mine\r\n");
  EXPECT_EQ(read_host_file(def_path), kept);
}

// A JEV.DEF written in UTF-8 by an editor: line 1 in UTF-8 names the
// database, and the rewrite keeps the file UTF-8 (its LF line ends, its byte
// order mark, its other lines byte for byte).
TEST(FirstStartProgram, AUtf8DefinitionFileIsReadAndRewrittenInUtf8) {
  struct {
    const char* name;
    std::string head;  // before line 1
    const char* eol;
  } cases[] = {{"plain", "", "\n"}, {"mark", "\xEF\xBB\xBF", "\n"}, {"crlf", "", "\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    headless_program jev(JEV_PROGRAM, dir.path);
    jev.env = "LC_ALL=C.UTF-8";
    jev.run(U8(u8"ノート帳 -s"), "ESC \"Y\"");
    jev.run(U8(u8"日記 -s"), "ESC \"Y\"");
    ASSERT_EQ(jev.status, 0);
    const std::string rest = U8(u8"; 仕事のメモ") + c.eol + "code=utf-8" + c.eol;
    write_host_file(dir.at("JEV.DEF"), c.head + U8(u8"ノート帳") + std::string(67, ';') + c.eol + rest);
    jev.run("", "snap ESC \"Y\"");
    EXPECT_EQ(jev.status, 0);
    ASSERT_FALSE(jev.dumps().empty());
    EXPECT_NE(dump_line(jev.dumps()[0], 1).find(U8(u8" ノート帳 JEV_v0.3")), std::string::npos) << jev.dumps()[0];
    jev.run(U8(u8"日記"), "ESC \"Y\"");
    EXPECT_EQ(jev.status, 0);
    EXPECT_EQ(read_host_file(dir.at("JEV.DEF")), c.head + U8(u8"日記") + std::string(75, ';') + c.eol + rest);
  }
}

}  // namespace
