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

TEST_F(names_fixture, CanonicalNames) {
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
      {"C:\\WORK", "abcdefghi", nullptr, nullptr},          // nine-letter base name
      {"C:\\WORK", "abc.defg", nullptr, nullptr},           // five-character extension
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

TEST_F(names_fixture, LongDirectoriesFail) {
  std::string dir63 = "\\" + std::string(61, 'D') + "\\";  // 63 characters
  std::string data;
  EXPECT_TRUE(isam_data_file_name(("C:" + dir63 + "X").c_str(), data));
  std::string dir64 = "\\" + std::string(62, 'D') + "\\";
  EXPECT_FALSE(isam_data_file_name(("C:" + dir64 + "X").c_str(), data));
}

}  // namespace
