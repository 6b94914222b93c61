// Canonical data and index file names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/drives.h"
#include "storage/isam/isam_internal.h"
#include "support/temp_dir.h"

namespace {

struct names_fixture : ::testing::Test {
  temp_dir root;
  void SetUp() override {
    mkdir(root.at("c").c_str(), 0755);
    mkdir(root.at("c/WORK").c_str(), 0755);
    mkdir(root.at("c/A").c_str(), 0755);
    mkdir(root.at("c/A/B").c_str(), 0755);
    std::string table = "A=" + root.at("a") + ";C=" + root.at("c");
    ASSERT_EQ(drives_configure(table.c_str()), 1);
    ASSERT_EQ(dos_set_drive(2), 1);
  }
  void TearDown() override { drives_configure(nullptr); }
};

using IsamNames = names_fixture;

TEST_F(IsamNames, CanonicalNames) {
  struct {
    const char* cwd;
    const char* name;
    const char* data;   // nullptr: error 16
    const char* index;
  } cases[] = {
      {"C:\\WORK", "notes", "C:\\WORK\\NOTES.DB", "C:\\WORK\\NOTES.IDX"},
      {"C:\\WORK", "notes.db", "C:\\WORK\\NOTES.DB", "C:\\WORK\\NOTES.IDX"},
      {"C:\\WORK", "a:/x/y.txt", "A:\\X\\Y.DB", "A:\\X\\Y.IDX"},
      {"C:\\A\\B", "..\\notes", "C:\\A\\NOTES.DB", "C:\\A\\NOTES.IDX"},
      {"C:\\A\\B", ".\\notes", "C:\\A\\B\\NOTES.DB", "C:\\A\\B\\NOTES.IDX"},
      {"C:\\A\\B", "..\\..\\notes", "C:\\NOTES.DB", "C:\\NOTES.IDX"},
      {"C:\\", "..\\notes", nullptr, nullptr},              // above the root
      {"C:\\WORK", "x\\..\\memo", "C:\\WORK\\X\\..\\MEMO.DB", "C:\\WORK\\X\\..\\MEMO.IDX"},  // later .. kept
      {"C:\\WORK", "memo.", "C:\\WORK\\MEMO.DB", "C:\\WORK\\MEMO.IDX"},
      {"C:\\WORK", "abcdefgh.abc", "C:\\WORK\\ABCDEFGH.DB", "C:\\WORK\\ABCDEFGH.IDX"},
      // Base names and extensions as long as the host takes them.
      {"C:\\WORK", "abcdefghi", "C:\\WORK\\ABCDEFGHI.DB", "C:\\WORK\\ABCDEFGHI.IDX"},
      {"C:\\WORK", "notes2024.backup", "C:\\WORK\\NOTES2024.DB", "C:\\WORK\\NOTES2024.IDX"},
      {"C:\\WORK", "my.notes.db", "C:\\WORK\\MY.NOTES.DB", "C:\\WORK\\MY.NOTES.IDX"},
      {"C:\\WORK", "abc:x", nullptr, nullptr},
      {"C:\\WORK", "c:\\a\\b\\x", "C:\\A\\B\\X.DB", "C:\\A\\B\\X.IDX"},
      {"C:\\WORK", "C:memo", "C:\\WORK\\MEMO.DB", "C:\\WORK\\MEMO.IDX"},
      // A trail byte 0x5C is no separator and is not upper-cased around.
      {"C:\\WORK", "\x95\x5c" "a", "C:\\WORK\\\x95\x5c" "A.DB", "C:\\WORK\\\x95\x5c" "A.IDX"},
      {"C:\\WORK", "\x82\x61x", "C:\\WORK\\\x82\x61X.DB", "C:\\WORK\\\x82\x61X.IDX"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(dos_chdir(c.cwd), 1) << c.cwd;
    std::string data, index;
    isamerr = 0;
    bool ok = isam_data_file_name(c.name, data);
    bool ok2 = isam_index_file_name(c.name, index);
    if (c.data == nullptr) {
      EXPECT_FALSE(ok) << c.name << " gave " << data;
      EXPECT_FALSE(ok2) << c.name;
      EXPECT_EQ(isamerr, 16) << c.name;
    } else {
      EXPECT_TRUE(ok) << c.name;
      EXPECT_EQ(data, c.data) << c.name;
      EXPECT_EQ(index, c.index) << c.name;
    }
  }
}

// The one limit left is the canonical name's, ISAM_NAME_MAX bytes with the
// drive and the absolute directory; isamnamecheck tells it from a bad name
// without touching any file.
TEST_F(IsamNames, CanonicalNamesUpToTheLimit) {
  const std::string dir = "C:\\" + std::string(100, 'D') + "\\";  // far past DOS's 64
  std::string data;
  EXPECT_TRUE(isam_data_file_name((dir + "X").c_str(), data));
  EXPECT_EQ(data, dir + "X.DB");
  // "C:\" + name: the name's length decides exactly at the limit.
  const std::string fits = "C:\\" + std::string(ISAM_NAME_MAX - 3, 'N');
  const std::string over = fits + "N";
  EXPECT_TRUE(isam_data_file_name(fits.c_str(), data));
  EXPECT_EQ(data.size(), static_cast<size_t>(ISAM_NAME_MAX) + 3);
  EXPECT_EQ(isamnamecheck(fits.c_str()), ISAM_NAME_FITS);
  isamerr = 0;
  EXPECT_FALSE(isam_data_file_name(over.c_str(), data));
  EXPECT_EQ(isamerr, 16);
  EXPECT_EQ(isamnamecheck(over.c_str()), ISAM_NAME_TOO_LONG);
  // A directory given longer than the limit, and a deep current directory
  // that makes a short relative name too long.
  EXPECT_EQ(isamnamecheck(("C:\\" + std::string(ISAM_NAME_MAX, 'D') + "\\X").c_str()), ISAM_NAME_TOO_LONG);
  std::string deep = root.at("c");
  std::string dos = "C:";
  for (int i = 0; i < 5; ++i) {
    const std::string part(200, static_cast<char>('a' + i));
    deep += "/" + part;
    dos += "\\" + part;
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_EQ(dos_chdir(dos.c_str()), 1);
  EXPECT_EQ(isamnamecheck("memo"), ISAM_NAME_FITS);  // 1005 bytes of directory
  EXPECT_EQ(isamnamecheck("memo_of_twenty_bytes"), ISAM_NAME_TOO_LONG);
  // Bad names are told apart from long ones.
  EXPECT_EQ(isamnamecheck("abc:x"), ISAM_NAME_BAD);
  EXPECT_EQ(isamnamecheck("Q:memo"), ISAM_NAME_BAD);
  ASSERT_EQ(dos_chdir("C:\\"), 1);
  EXPECT_EQ(isamnamecheck("..\\memo"), ISAM_NAME_BAD);
}

}  // namespace
