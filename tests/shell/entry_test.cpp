// Program entry: command-line forms, the definition file, the start-up
// messages and the common end, run in process on a headless console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/dialogs.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "shell/definition.h"
#include "shell/entry.h"
#include "texts/texts.h"
#include "support/jev_main_run.h"
#include "support/session.h"
#include "support/temp_dir.h"

namespace {

// Shared setup for the entry tests: a temporary drive, a headless session and helpers that run the
// program in process and read JEV.DEF back. Two places are read: def() looks in the current
// directory, made() in the configuration folder. A test can thus tell which of the two a start
// wrote, an empty string standing for a file that is not there.
struct entry_fixture : ::testing::Test {
  temp_drive drive;
  session s;
  // With PATH pointing at no real folder, nothing installed on the host can be found through it,
  // so results do not depend on the machine.
  void SetUp() override { setenv("PATH", "/nonexistent", 1); }
  // keys: what the browser reads when the database opens (QUIT leaves it).
  int run(std::vector<std::string> args, std::u8string_view keys = u8"") {
    // Without keys the session's queue is left alone, which suits starts that end before the
    // browser reads anything.
    if (!keys.empty()) s.keys(keys);
    return run_jev_main(std::move(args));
  }
  std::string def() { return read_host_file(drive.at("JEV.DEF")); }
  // The JEV.DEF made where none was found, in the configuration folder.
  std::string made() { return read_host_file(drive.made_definition()); }
  static std::string line1(const std::string& name) { return name + std::string(79 - name.size(), ';') + "\r\n"; }
};

const std::u8string_view QUIT = u8"ESC \"Y\"";

// Second line of a newly made JEV.DEF, in Shift-JIS as on disk. A rewrite of an existing file does
// not add it.
const std::string COMMENT = sjis(u8";↑この行はJEVが使用します。") + "\r\n";

using ShellEntry = entry_fixture;

TEST_F(ShellEntry, CreatesWithTheCaseLetterAndRemembersTheName) {
  EXPECT_EQ(run({"jev", "memo", "#N"}, QUIT), 0);
  std::string db = read_host_file(drive.at("MEMO.DB"));
  // Must stop the test here, because the next check reads byte 34, where the database keeps its
  // case letter.
  ASSERT_GE(db.size(), 35u);
  EXPECT_EQ(db[34], 'N');
  EXPECT_EQ(made(), line1("C:\\memo") + COMMENT)
      << "created with two lines, in the configuration folder, naming the database by its absolute path";
  EXPECT_TRUE(def().empty()) << "none made in the current directory";
  EXPECT_NE(s.text().find(U8(u8"JEV..終了")), std::string::npos);
  EXPECT_EQ(s.shape(), "normal") << "the shape found at start is restored";
}

TEST_F(ShellEntry, OptionIsReadByItsFirstTwoCharacters) {
  // Each case creates a database of its own, as creating over an existing one is refused. "#nx"
  // shows that characters after the second are ignored, "-S" that case does not matter and that
  // '-' works like '#'.
  struct {
    const char* name;
    const char* option;
    const char* file;
    char letter;
  } cases[] = {
      {"memo", "#nx", "MEMO.DB", 'N'}, {"other", "#s", "OTHER.DB", 'S'},
      {"dash", "-n", "DASH.DB", 'N'},  {"upper", "-S", "UPPER.DB", 'S'},
  };
  for (const auto& c : cases) {
    run({"jev", c.name, c.option}, QUIT);
    std::string db = read_host_file(drive.at(c.file));
    ASSERT_GE(db.size(), 35u) << c.option;
    EXPECT_EQ(db[34], c.letter) << c.option;
  }
  EXPECT_EQ(run({"jev", "minus", "-x"}), 2) << "-x is no option: a usage error";
  EXPECT_FALSE(dos_file_exists("MINUS.DB"));
}

TEST_F(ShellEntry, UnknownOptionGivesTheUsageText) {
  EXPECT_EQ(run({"jev", "memo", "#x"}), 2) << "a usage error";
  EXPECT_FALSE(dos_file_exists("MEMO.DB"));
  std::string text = s.text();
  EXPECT_NE(text.find(U8(u8" (DB新規作成;大小文字区別)  jev db_file -n  ('#n')")), std::string::npos) << text;
  EXPECT_NE(text.find(U8(u8" (DB新規作成;大小文字同一)  jev db_file -s  ('#s')")), std::string::npos) << text;
  EXPECT_NE(text.find(U8(u8"JEV..終了")), std::string::npos);
  EXPECT_TRUE(made().empty()) << "nothing remembered";
}

TEST_F(ShellEntry, MoreThanTwoArgumentsOpenWithoutCreating) {
  run({"jev", "memo", "#n", "extra"});
  EXPECT_FALSE(dos_file_exists("MEMO.DB"));
  EXPECT_NE(s.text().find(U8(u8"[memo] がｵｰﾌﾟﾝできません")), std::string::npos) << s.text();
}

TEST_F(ShellEntry, RewritesOnlyLineOneAndKeepsTheEditorLine) {
  run({"jev", "memo", "#s"}, QUIT);
  // Placed in the current directory, this file is found before the one the first run made in the
  // configuration folder. Its two editor lines differ in keyword case, and both must count for the
  // last one to win.
  write_host_file(drive.at("JEV.DEF"), line1("memo") + "edit=vi TMP\r\n; note\r\nEDIT=vz TMP\r\n");
  run({"jev", "other", "#s"}, QUIT);
  // A definition file in the current directory gets the name as typed, without the absolute path
  // used in the configuration folder.
  EXPECT_EQ(def(), line1("other") + "edit=vi TMP\r\n; note\r\nEDIT=vz TMP\r\n");
  // start_up is called directly, not through run(), so that the globals it fills can be inspected
  // before the program's end. An argument count of 1 means no database name, hence the null argv.
  browsed = note_db_construct(nullptr);
  ASSERT_EQ(start_up(1, nullptr), START_RUN);
  ASSERT_NE(editor_command, nullptr);
  EXPECT_STREQ(editor_command, "vz TMP") << "the last edit= line wins";
  // The command is heap memory that the test must release here; clearing the pointer keeps a later
  // test from seeing a dangling value.
  std::free(editor_command);
  editor_command = nullptr;
  note_db_destroy(browsed, 1);
}

TEST_F(ShellEntry, AFailedRewriteOfLineOneLeavesTheDefinitionFileWhole) {
  const std::string kept = line1("memo") + "edit=vi TMP\r\n";
  write_host_file(drive.at("JEV.DEF"), kept);
  dos_fault_set(DOS_FAULT_WRITE, 1);  // the first write: the new file's text
  EXPECT_EQ(definition_remember("other"), "JEV.DEF") << "the file kept is named";
  dos_fault_clear();
  EXPECT_EQ(def(), kept) << "the old file, edit= line and all";
  // The same call succeeds once the fault is cleared, so the failed attempt left nothing behind
  // that blocks a retry. An empty result means success.
  EXPECT_EQ(definition_remember("other"), "");
  EXPECT_EQ(def(), line1("other") + "edit=vi TMP\r\n");
}

TEST_F(ShellEntry, NoArgumentOpensTheDatabaseOfLineOne) {
  run({"jev", "memo", "#s"}, QUIT);
  browsed = note_db_construct(nullptr);
  EXPECT_EQ(start_up(1, nullptr), START_RUN);
  EXPECT_STREQ(db_name, "C:\\memo") << "the absolute path the configuration folder's JEV.DEF holds";
  note_db_destroy(browsed, 1);
}

TEST_F(ShellEntry, StartUpMessages) {
  struct {
    std::string def;
    std::string file, bytes;
    std::u8string message;
  } cases[] = {
      {std::string(79, ';') + "\r\n", "", "", u8"ﾌｧｲﾙ名が定義されていません"},
      {"memo\r\n", "", "", u8"JEV.DEFの1行目定義エラー"},
      {line1("text"), "TEXT.DB", "not a note database at all, just some text", u8"text はJEVのDBファイルではありません"},
      {line1("short"), "SHORT.DB", "tiny", u8"short はJEVのDBファイルではありません"},
  };
  for (const auto& c : cases) {
    write_host_file(drive.at("JEV.DEF"), c.def);
    if (!c.file.empty()) write_host_file(drive.at(c.file), c.bytes);
    run({"jev"});
    std::string text = s.text();
    EXPECT_NE(text.find(U8(c.message)), std::string::npos) << text;
    EXPECT_NE(text.find(U8(u8"JEV..終了")), std::string::npos);
  }
}

TEST_F(ShellEntry, NoDefinitionFileAndNoArgumentGivesTheUsage) {
  run({"jev"});
  EXPECT_NE(s.text().find(U8(u8" (前回ﾌｧｲﾙをｵｰﾌﾟﾝ)          jev")), std::string::npos) << s.text();
}

TEST_F(ShellEntry, CreatingAnExistingDatabaseIsRefused) {
  run({"jev", "memo", "#s"}, QUIT);
  std::string before = read_host_file(drive.at("MEMO.DB"));
  // Lower case and an explicit extension still resolve to MEMO.DB. The byte comparison below shows
  // that the refused creation, with its different case letter, did not touch the file.
  run({"jev", "memo.db", "#n"});
  EXPECT_NE(s.text().find(U8(u8"同一DBﾌｧｲﾙがあります")), std::string::npos) << s.text();
  EXPECT_EQ(read_host_file(drive.at("MEMO.DB")), before);
}

// The user's configuration folder is the last place JEV.DEF is looked for:
// $XDG_CONFIG_HOME/jev when that is absolute, else $HOME/.config/jev.
TEST_F(ShellEntry, DefinitionFileInTheConfigurationFolder) {
  struct {
    const char* xdg;   // XDG_CONFIG_HOME below the drive, null: unset, "rel": a relative value
    const char* home;  // HOME below the drive
    const char* file;  // where JEV.DEF is put, below the drive
  } cases[] = {
      {"cfg", "home", "cfg/jev/JEV.DEF"},
      {nullptr, "home", "home/.config/jev/JEV.DEF"},
      {"rel", "home", "home/.config/jev/JEV.DEF"},
  };
  const char* old_home = std::getenv("HOME");
  // Copied because the setenv calls below may invalidate the pointer from getenv; afterwards
  // old_home serves only as a was-it-set flag.
  std::string saved_home = old_home != nullptr ? old_home : "";
  // Creates the MEMO.DB that the cases open. The JEV.DEF made along with it is then removed, so
  // that each case finds just the file it places.
  run({"jev", "memo", "#s"}, QUIT);
  ASSERT_EQ(std::remove(drive.made_definition().c_str()), 0);
  for (const auto& c : cases) {
    if (c.xdg == nullptr) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", std::string(c.xdg) == "rel" ? "rel" : drive.at(c.xdg).c_str(), 1);
    }
    // HOME is set in the first case too, showing that an absolute XDG_CONFIG_HOME takes precedence
    // over it.
    setenv("HOME", drive.at(c.home).c_str(), 1);
    std::string def_path = drive.at(c.file);
    std::filesystem::create_directories(std::filesystem::path(def_path).parent_path());
    write_host_file(def_path, line1("memo") + "edit=myeditor TMP\r\n");
    browsed = note_db_construct(nullptr);
    EXPECT_EQ(start_up(1, nullptr), START_RUN) << c.file;
    EXPECT_STREQ(db_name, "memo") << c.file;
    ASSERT_NE(editor_command, nullptr) << c.file;
    EXPECT_STREQ(editor_command, "myeditor TMP");
    std::free(editor_command);
    editor_command = nullptr;
    note_db_destroy(browsed, 1);
    // Opening another database rewrites line 1 of the file that was found,
    // by the database's absolute path: it is used from any folder.
    run({"jev", "other", "#s"}, QUIT);
    EXPECT_EQ(read_host_file(def_path), line1("C:\\other") + "edit=myeditor TMP\r\n") << c.file;
    EXPECT_TRUE(def().empty()) << "no JEV.DEF made in the current directory";
    std::remove(def_path.c_str());
    // The next case creates this database again with "#s", which would be refused if the file were
    // still there.
    std::remove(drive.at("OTHER.DB").c_str());
    std::remove(drive.at("OTHER.IDX").c_str());
  }
  // One in the current directory comes first.
  setenv("XDG_CONFIG_HOME", drive.at("cfg").c_str(), 1);
  // The two files name different databases, so db_name reveals which one was read.
  write_host_file(drive.at("cfg/jev/JEV.DEF"), line1("other"));
  write_host_file(drive.at("JEV.DEF"), line1("memo"));
  browsed = note_db_construct(nullptr);
  EXPECT_EQ(start_up(1, nullptr), START_RUN);
  EXPECT_STREQ(db_name, "memo");
  note_db_destroy(browsed, 1);
  unsetenv("XDG_CONFIG_HOME");
  if (old_home != nullptr) setenv("HOME", saved_home.c_str(), 1);
}

// Which encoding a JEV.DEF is read and rewritten in: line 1 decides when it
// holds bytes above ASCII (UTF-8 only when every character it spells has a
// Shift-JIS form), else the whole file.
TEST_F(ShellEntry, TheDefinitionFileKeepsTheEncodingItIsIn) {
  const std::string semis(70, ';');
  struct {
    const char* what;
    std::string line1, rest;  // as on disk, line 1 without its line end
    std::string read;         // line 1 as read (Shift-JIS)
    bool utf8;                // rewritten in UTF-8
  } cases[] = {
      {"a UTF-8 name", U8(u8"メモ") + semis, "; x\n", sjis(u8"メモ") + semis, true},
      {"a Shift-JIS name", sjis(u8"メモ") + semis, "; x\n", sjis(u8"メモ") + semis, false},
      // C3 BD is valid UTF-8 (ý, no Shift-JIS form): still half-width katakana.
      {"Shift-JIS that is valid UTF-8", sjis(u8"ﾃｽ") + semis, "", sjis(u8"ﾃｽ") + semis, false},
      {"UTF-8 line 1, Shift-JIS below", U8(u8"メモ") + semis, sjis(u8"; 仕事\n"), sjis(u8"メモ") + semis, true},
      {"ASCII line 1, UTF-8 below", "memo" + semis, U8(u8"; 仕事\n"), "memo" + semis, true},
      {"ASCII line 1, Shift-JIS below", "memo" + semis, sjis(u8"; 仕事\n"), "memo" + semis, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_host_file(drive.at("JEV.DEF"), c.line1 + "\n" + c.rest);
    std::string line;
    ASSERT_TRUE(definition_line1("JEV.DEF", line));
    EXPECT_EQ(line, c.read);
    EXPECT_EQ(definition_remember(sjis(u8"日記")), "");
    const std::string name = c.utf8 ? U8(u8"日記") : sjis(u8"日記");
    EXPECT_EQ(def(), name + std::string(75, ';') + (c.utf8 ? "\n" : "\r\n") + c.rest);
  }
}

// Uses no fixture because it needs its own drive table, with A: mapped to a folder that is not
// created.
TEST(ShellEntryDrives, ProbingAnEmptyFloppyAsksBeforeTheNextCandidate) {
  temp_dir t;
  std::string table = "A=" + t.at("floppy") + ";C=" + t.path;
  ASSERT_EQ(drives_configure(table.c_str()), 1);
  ASSERT_EQ(dos_chdir("C:\\"), 1);
  setenv("PATH", "/nonexistent", 1);
  session s;
  s.keys(u8"\"x\" \"1\" \"0\"");  // x is ignored; retry once, then ignore
  char arg0[] = "jev";
  char* argv[] = {arg0, nullptr};
  jev_main(1, argv);
  EXPECT_EQ(s.keys_left(), 0u) << "the prompt read all three keys";
  // The usage text shows that ignoring the drive lets the search go on to its end, where no
  // definition file turns up.
  EXPECT_NE(s.text().find(U8(u8" (前回ﾌｧｲﾙをｵｰﾌﾟﾝ)          jev")), std::string::npos) << s.text();
  drives_configure(nullptr);
}

}  // namespace
