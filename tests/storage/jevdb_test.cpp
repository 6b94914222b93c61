// The jevdb utility through its command line: create, index, add, list,
// delete, stat, and check finding faults in damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/jevdb_fixture.h"
#include "platform/host_code.h"
#include "storage/isam/isam.h"
#include "support/foreign_file.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

using JevdbProgram = jevdb_fixture;

TEST_F(JevdbProgram, AddListDeleteAndStat) {
  make_notes();
  EXPECT_EQ(run("list notes Title"), " \tapple\tred\n \tfig\t\n \tpear\tgreen\n");
  EXPECT_EQ(run("list notes 'Physical Index'"), " \tpear\tgreen\n \tapple\tred\n \tfig\t\n");
  run("delete notes Title", "apple\nmissing\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("line 2: key not found"), std::string::npos) << err();
  EXPECT_EQ(run("list notes Title"), " \tfig\t\n \tpear\tgreen\n");
  std::string stat = run("stat notes");
  EXPECT_EQ(status, 0);
  EXPECT_NE(stat.find("records      2"), std::string::npos) << stat;
  EXPECT_NE(stat.find("free chunks  1"), std::string::npos) << stat;
  EXPECT_EQ(run("check notes").rfind("ok: 2 records", 0), 0u);
  EXPECT_EQ(status, 0);
}

// create never empties a database that is there: with either of its files
// present it is refused, and nothing of the database changes.
TEST_F(JevdbProgram, CreateRefusesADatabaseThatExists) {
  make_notes();
  const std::string data = read_host_file(dir.at("NOTES.DB"));
  const std::string index = read_host_file(dir.at("NOTES.IDX"));
  run("create notes Item Title Note");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("notes: " + dir.at("NOTES.DB") + " exists already"), std::string::npos) << err();
  EXPECT_EQ(read_host_file(dir.at("NOTES.DB")), data);
  EXPECT_EQ(read_host_file(dir.at("NOTES.IDX")), index);
  EXPECT_EQ(run("list notes Title"), " \tapple\tred\n \tfig\t\n \tpear\tgreen\n");
  // An index file left alone without its data file is refused too.
  ASSERT_EQ(std::remove(dir.at("NOTES.DB").c_str()), 0);
  run("create notes Item Title Note");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("notes: " + dir.at("NOTES.IDX") + " exists already"), std::string::npos) << err();
  EXPECT_EQ(read_host_file(dir.at("NOTES.IDX")), index);
  EXPECT_NE(::access(dir.at("NOTES.DB").c_str(), F_OK), 0) << "nothing made beside it";
}

// An index file that is another user's link is not opened by any command:
// the message names the file refused, and what the link leads to stays as
// it was. (Root only: the link must belong to another user; the engine's own
// test covers the other case by pretending.)
TEST_F(JevdbProgram, AnotherUsersLinkForTheIndexFileIsNamedAndNotOpened) {
  if (!running_as_root()) GTEST_SKIP() << "needs a second user";
  make_notes();
  temp_dir outside;
  const std::string target = outside.at("profile");
  ASSERT_EQ(std::rename(dir.at("NOTES.IDX").c_str(), target.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), dir.at("NOTES.IDX").c_str()), 0);
  foreign_files other;
  ASSERT_TRUE(other.make(dir.at("NOTES.IDX")));
  const std::string before = read_host_file(target);
  for (const char* command : {"check notes", "list notes Title", "add notes Title"}) {
    SCOPED_TRACE(command);
    run(command, " \tplum\tpurple\n");
    EXPECT_EQ(status, 1);
    EXPECT_NE(err().find("notes: its index file is another user's link"), std::string::npos) << err();
  }
  EXPECT_EQ(read_host_file(target), before);
}

TEST_F(JevdbProgram, BadLinesAreReportedAndSkipped) {
  make_notes();
  std::string big(32767, 'x');
  run("add notes Title", "a\tb\tc\td\n \t" + big + "\n \tok\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("line 1: 4 values for 3 fields"), std::string::npos) << err();
  EXPECT_NE(err().find("line 2: record of"), std::string::npos) << err();
  EXPECT_EQ(run("list notes Title"), " \tapple\tred\n \tfig\t\n \tok\t\n \tpear\tgreen\n");
  EXPECT_EQ((run("check notes"), status), 0);
}

TEST_F(JevdbProgram, NoteDatabasesKeepTheirCount) {
  ASSERT_EQ((run("create memo Item Title Note"), status), 0);
  ASSERT_EQ((run("index memo Title Title"), status), 0);
  // The header record first: from then on the file is a note database.
  run("add memo Title", " \t\x01\t      0,S,      0,                 \n");
  ASSERT_EQ(status, 0) << err();
  run("add memo Title", " \tone\tx\n \ttwo\ty\n");
  ASSERT_EQ(status, 0) << err();
  EXPECT_EQ(read_host_file(dir.at("MEMO.DB")).substr(26, 7), "      2");
  run("delete memo Title", "one\n");
  ASSERT_EQ(status, 0) << err();
  EXPECT_EQ(read_host_file(dir.at("MEMO.DB")).substr(26, 7), "      1");
  EXPECT_EQ((run("check memo"), status), 0);
}

TEST_F(JevdbProgram, ANoteDatabaseGetsNoEmptyTitleAndCheckKnowsItsHeader) {
  ASSERT_EQ((run("create memo Item Title Note"), status), 0);
  ASSERT_EQ((run("index memo Title Title"), status), 0);
  run("add memo Title", " \t\x01\t      0,S,      0,                 \n \tone\tx\n");
  ASSERT_EQ(status, 0) << err();
  // An empty Title is stored as a line break, after the header in Title order.
  run("add memo Title", " \t\tno title\n");
  ASSERT_EQ(status, 0) << err();
  const std::string data = read_host_file(dir.at("MEMO.DB"));
  EXPECT_NE(data.find(std::string(" \0\n\0no title\0", 13)), std::string::npos);
  EXPECT_EQ(data.substr(26, 7), "      2");
  EXPECT_EQ(run("check memo").rfind("ok: 3 records", 0), 0u);
  EXPECT_EQ(status, 0);

  // A count that is not true is a fault.
  std::string wrong = data;
  wrong.replace(26, 7, "      5");
  write_host_file(dir.at("MEMO.DB"), wrong);
  EXPECT_NE(run("check memo").find("the header counts 5 notes, the file holds 2"), std::string::npos);
  EXPECT_EQ(status, 1);
  write_host_file(dir.at("MEMO.DB"), data);

  // An empty key (as an earlier jevdb stored one) sorts before the header.
  isam_db* db = isamopen("C:\\MEMO", nullptr);
  ASSERT_NE(db, nullptr);
  const char* const empty[] = {" ", "", "lost\n", nullptr};
  ASSERT_EQ(isamadd(db, isamindex(db, "Title"), empty), 1);
  ASSERT_EQ(isamclose(db), 1);
  EXPECT_NE(run("check memo").find("the header record is not the first in Title order"), std::string::npos);
  EXPECT_EQ(status, 1);
}

TEST_F(JevdbProgram, UsageAndMissingDatabase) {
  run("");
  EXPECT_EQ(status, 2);
  EXPECT_NE(err().find("usage: jevdb"), std::string::npos) << "a usage error goes to standard error";
  for (const char* help : {"--help", "-h"}) {
    EXPECT_NE(run(help).find("usage: jevdb"), std::string::npos) << help;
    EXPECT_EQ(status, 0) << help;
    EXPECT_EQ(err(), "") << help;
  }
  EXPECT_EQ(run("--version"), "jevdb " JEV_VERSION "\n");
  EXPECT_EQ(status, 0);
  run("--frobnicate list notes Title");
  EXPECT_EQ(status, 2);
  run("frobnicate x");
  EXPECT_EQ(status, 2);
  run("list nothere Title");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("cannot open"), std::string::npos);
}

TEST_F(JevdbProgram, CheckFindsADamagedNode) {
  make_notes();
  std::string idx = read_host_file(dir.at("NOTES.IDX"));
  ASSERT_GE(idx.size(), 1024u);
  idx[512 + 14] = 0x10;  // key_top of the root leaf points into its slots
  idx[512 + 15] = 0x00;
  write_host_file(dir.at("NOTES.IDX"), idx);
  std::string out = run("check notes");
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("index file: block 1"), std::string::npos) << out;
}

TEST_F(JevdbProgram, CheckFindsAWrongFreeSpaceKey) {
  make_notes();
  run("delete notes Title", "fig\n");
  ASSERT_EQ(status, 0);
  // Make the freed chunk's length word claim a record again.
  std::string db = read_host_file(dir.at("NOTES.DB"));
  std::string before = db;
  size_t pos = 20;  // first record: pear
  auto len = [&](size_t p) { return static_cast<int16_t>(static_cast<uint8_t>(db[p]) | (static_cast<uint8_t>(db[p + 1]) << 8)); };
  while (pos + 2 <= db.size() && len(pos) > 0) pos += static_cast<size_t>(len(pos)) + 2;
  ASSERT_LT(pos + 2, db.size());
  int16_t w = static_cast<int16_t>(-len(pos));
  db[pos] = static_cast<char>(w & 0xFF);
  db[pos + 1] = static_cast<char>((w >> 8) & 0xFF);
  write_host_file(dir.at("NOTES.DB"), db);
  std::string out = run("check notes");
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("free space"), std::string::npos) << out;
}

}  // namespace

namespace {

// A database named in Japanese on the command line is the host file of
// that name, and the program's (Shift-JIS) name for it opens the same files.
TEST_F(JevdbProgram, NamesInTheHostsCharset) {
  const char* old_all = std::getenv("LC_ALL");
  const std::string saved = old_all != nullptr ? old_all : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  const std::string name = U8(u8"メモ");
  run("create " + name + " Item Title Note");
  EXPECT_EQ(status, 0) << err();
  run("index " + name + " Title Title");
  run("add " + name + " Title", " \tone\tx\n");
  EXPECT_EQ(run("list " + name + " Title"), " \tone\tx\n");
  if (old_all != nullptr) setenv("LC_ALL", saved.c_str(), 1);
  else unsetenv("LC_ALL");
  EXPECT_FALSE(read_host_file(dir.at(U8(u8"メモ.DB"))).empty());
  EXPECT_FALSE(read_host_file(dir.at(U8(u8"メモ.IDX"))).empty());
  host_charset_set("UTF-8");
  isam_db* db = isamopen("メモ", nullptr);
  EXPECT_NE(db, nullptr);
  if (db != nullptr) isamclose(db);
  host_charset_set(nullptr);
}

}  // namespace

namespace {

// salvage and load make NEW as private as its source: a 0600 database gives
// a 0600 NEW under umask 022 (from a pipe, whose source is not known, load
// makes it the user's alone too); create keeps the umask's mode.
TEST_F(JevdbProgram, SalvageAndLoadGiveTheNewDatabaseTheSourcesMode) {
  make_notes();
  ASSERT_EQ(::chmod(dir.at("NOTES.DB").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(dir.at("NOTES.IDX").c_str(), 0600), 0);
  const mode_t mask = ::umask(022);
  run("dump notes");
  write_host_file(dir.at("dump.txt"), read_host_file(dir.at("out.txt")));
  ASSERT_EQ(::chmod(dir.at("dump.txt").c_str(), 0600), 0);
  struct {
    const char* command;
    const char* name;
    unsigned mode;
  } cases[] = {
      {"salvage notes saved", "SAVED", 0600},
      {"dump notes | " JEV_BINARY_DIR "/jevdb load fromPipe; true", "FROMPIPE", 0600},
      {"load loaded < dump.txt; true", "LOADED", 0600},
      {"create plain Item Title Note", "PLAIN", 0644},
  };
  for (const auto& c : cases) {
    run(c.command);
    EXPECT_EQ(status, 0) << c.command << ": " << err();
    for (const char* ext : {".DB", ".IDX"}) {
      struct stat st;
      ASSERT_EQ(::stat(dir.at(std::string(c.name) + ext).c_str(), &st), 0) << c.name << ext;
      EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name << ext;
    }
  }
  ::umask(mask);
}

}  // namespace
