// Directory search over a drive table set up in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

// Runs directory searches, by find first and then find next, over a small tree built anew in a
// temporary folder for each fixture test. SetUp makes the tree and maps it as C:, while E: is
// mapped to a folder that does not exist yet. Most checks go through names(), which turns a search
// into a list of names or one "!" entry with the error code, so results and failures compare the
// same way. The wildcard matcher is also tested directly, without the fixture.
struct dir_search_fixture : ::testing::Test {
  temp_dir root;
  std::string c;
  void SetUp() override {
    c = root.at("c");
    mkdir(c.c_str(), 0755);
    mkdir((c + "/Work").c_str(), 0755);
    mkdir((c + "/Work/Sub").c_str(), 0755);
    mkdir((c + "/Work/dir.ext").c_str(), 0755);
    mkdir((c + "/Work/db.DB").c_str(), 0755);  // a directory named like a database
    // Each file holds five bytes, which the size check relies on. The mixed case shows that the
    // host's spelling is reported, and .hidden.db is there to be left out.
    for (const char* f : {"memo.db", "Notes.DB", "a.DBF", "readme", "x.txt", ".hidden.db", "b.db.bak"})
      write_host_file(c + "/Work/" + f, "12345");
    std::string table = "C=" + c + ";E=" + root.at("nomedia");
    ASSERT_EQ(drives_configure(table.c_str()), 1);
  }
  // The handler and the drive table outlive a test, so both are reset before the temporary folder
  // goes away.
  void TearDown() override {
    dos_set_critical_handler(nullptr);
    drives_configure(nullptr);
  }
  // Every name a search finds, in order; "!<code>" when find first fails.
  static std::vector<std::string> names(const char* pattern, int attributes, bool dirs_only = false) {
    std::vector<std::string> out;
    dos_find_record r;
    if (dos_find_first(pattern, attributes, r) != 1) return {"!" + std::to_string(dos_error)};
    do {
      // A search with the directory attribute returns files as well, so dirs_only filters by each
      // entry's own attribute.
      if (!dirs_only || (r.found.attribute & DOS_ATTR_DIRECTORY) != 0) out.push_back(r.found.name);
    } while (dos_find_next(r) == 1);
    // The loop stops on any result but 1; this tells the normal end from a failure, and must come
    // before the extra call below.
    EXPECT_EQ(dos_error, DOS_ERR_NO_MORE_FILES);
    EXPECT_EQ(dos_find_next(r), -1);  // stays at the end
    return out;
  }
};

// The extension starts at the last dot: b.db.bak has "bak", x.y.db has "db". A "?" at the end of
// the base may match nothing (MEMO?.DB takes memo.db), but one in the middle needs a character
// (M?MO refuses mmo). A pattern without a dot takes only names without an extension.
TEST(DirSearchMatch, DosWildcardsPerBaseAndExtension) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.DB", "memo.db", true},     {"*.DB", "MEMO.DB", true},    {"*.DB", "memo.dbf", false},
      {"*.DB", "memo", false},       {"*.DB", "b.db.bak", false},  {"*.DB", "x.y.db", true},
      {"*.", "readme", true},        {"*.", "memo.db", false},     {"*.", "..", true},
      {"*.", ".", true},             {"*.*", "readme", true},      {"*.*", "memo.db", true},
      {"MEMO?.DB", "memo1.db", true}, {"MEMO?.DB", "memo.db", true}, {"MEMO?.DB", "memo12.db", false},
      {"M?MO.*", "memo.txt", true},  {"M?MO.*", "mmo.txt", false}, {"memo.db", "MEMO.DB", true},
      {"*", "readme", true},         {"*", "memo.db", false},      {"*X*.DB", "abxcd.db", true},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(dos_wildcard_match(tc.pattern, tc.name), tc.match) << tc.pattern << " / " << tc.name;
}

using DirSearch = dir_search_fixture;

TEST_F(DirSearch, PlainFilesMatchingAPattern) {
  ASSERT_EQ(dos_chdir("C:\\WORK"), 1);
  // Attribute 0: no directories (db.DB), no hidden names, host spelling kept.
  EXPECT_EQ(names("C:\\WORK\\*.DB", 0), (std::vector<std::string>{"memo.db", "Notes.DB"}));
  // Relative to the directory set above. The order ignores case: by byte value "Notes.DB" would
  // come before "memo.db".
  EXPECT_EQ(names("*.db", 0), (std::vector<std::string>{"memo.db", "Notes.DB"}));
  EXPECT_EQ(names("c:/work/*.*", 0),
            (std::vector<std::string>{"a.DBF", "b.db.bak", "memo.db", "Notes.DB", "readme", "x.txt"}));
  // A folder without a match gives 18, a missing folder 3 and an unmapped drive 15.
  EXPECT_EQ(names("C:\\WORK\\*.XYZ", 0), (std::vector<std::string>{"!18"}));
  EXPECT_EQ(names("C:\\NOWHERE\\*.DB", 0), (std::vector<std::string>{"!3"}));
  EXPECT_EQ(names("Q:\\*.DB", 0), (std::vector<std::string>{"!15"}));
}

TEST_F(DirSearch, EntriesCarryAttributeSizeAndStamp) {
  dos_find_record r;
  ASSERT_EQ(dos_find_first("C:\\WORK\\NOTES.DB", 0, r), 1);
  EXPECT_EQ(r.found.name, "Notes.DB");
  EXPECT_EQ(r.found.attribute & DOS_ATTR_DIRECTORY, 0);
  EXPECT_EQ(r.found.size, 5u);
  // The bits from 9 up count years from 1980, so 2020 is 40.
  EXPECT_GE(r.found.date >> 9, 2020 - 1980);  // the file was written just now
  ASSERT_EQ(dos_find_first("C:\\WORK\\SUB", DOS_ATTR_DIRECTORY, r), 1);
  EXPECT_EQ(r.found.name, "Sub");
  EXPECT_EQ(r.found.attribute, DOS_ATTR_DIRECTORY);
}

TEST_F(DirSearch, DirectoriesComeWithDotsBelowTheRootOnly) {
  // "*." with the directory attribute: dots first, then names without an
  // extension (files among them; the caller keeps the directories).
  EXPECT_EQ(names("C:\\WORK\\*.", DOS_ATTR_DIRECTORY), (std::vector<std::string>{".", "..", "readme", "Sub"}));
  EXPECT_EQ(names("C:\\WORK\\*.", DOS_ATTR_DIRECTORY, true), (std::vector<std::string>{".", "..", "Sub"}));
  EXPECT_EQ(names("C:\\WORK\\*.*", DOS_ATTR_DIRECTORY, true),
            (std::vector<std::string>{".", "..", "db.DB", "dir.ext", "Sub"}));
  EXPECT_EQ(names("C:\\*.", DOS_ATTR_DIRECTORY), (std::vector<std::string>{"Work"}));
  // An empty directory still yields its two dot entries.
  EXPECT_EQ(names("C:\\WORK\\SUB\\*.", DOS_ATTR_DIRECTORY), (std::vector<std::string>{".", ".."}));
}

int g_asked = 0;
// Returning 0 declines a retry, so one search asks once and then fails.
int ignore_handler(int, int) {
  ++g_asked;
  return 0;
}

TEST_F(DirSearch, ADriveWithoutMediaAsksTheHandler) {
  g_asked = 0;
  dos_set_critical_handler(ignore_handler);
  EXPECT_EQ(names("E:\\*.DB", 0), (std::vector<std::string>{"!21"}));
  EXPECT_EQ(g_asked, 1);
  mkdir(root.at("nomedia").c_str(), 0755);  // the disk goes in
  write_host_file(root.at("nomedia") + "/Floppy.db", "");
  // No backslash after the colon, so this searches E:'s current directory, its root. The folder
  // was made after the table was configured, yet it is found.
  EXPECT_EQ(names("E:*.DB", 0), (std::vector<std::string>{"Floppy.db"}));
  EXPECT_EQ(g_asked, 1);
}

}  // namespace
