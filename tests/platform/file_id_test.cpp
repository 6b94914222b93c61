// Host file identity: names that reach one file agree, different files and
// missing names do not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_id.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

// Compares host file identities obtained from DOS paths, host paths and open descriptors. Links
// and other spellings must lead to the same identity, while a separate file with equal contents
// must not. Lookups that fail give an identity marked not valid, which matches nothing.
TEST(FileId, EveryNameOfOneFileIsTheSameFile) {
  temp_drive drive;
  ASSERT_EQ(::mkdir(drive.at("sub").c_str(), 0700), 0);
  write_host_file(drive.at("MEMO.DB"), "data");
  write_host_file(drive.at("other.db"), "data");
  ASSERT_EQ(::symlink("MEMO.DB", drive.at("link.db").c_str()), 0);
  ASSERT_EQ(::link(drive.at("MEMO.DB").c_str(), drive.at("hard.db").c_str()), 0);

  host_file_id memo = file_id_of_path("C:\\MEMO.DB");
  ASSERT_TRUE(memo.valid);
  struct {
    const char* name;
    bool same;
  } cases[] = {
      {"memo.db", true},          {"C:\\SUB\\..\\MEMO.DB", true}, {"sub/../memo.DB", true},
      {"LINK.DB", true},          {"hard.db", true},              {"OTHER.DB", false},
      {"MEMO.IDX", false},        {"SUB", false},                 {"Q:\\MEMO.DB", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_file(memo, file_id_of_path(c.name)), c.same) << c.name;

  int fd = dos_open("sub\\..\\memo.db", DOS_READ);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(same_file(file_id_of_fd(fd), memo));
  // The host path names the symbolic link, so the link has to be followed to agree with the open
  // file.
  EXPECT_TRUE(same_file(file_id_of_fd(fd), file_id_of_host_path(drive.at("link.db").c_str())));
  dos_close(fd);
}

TEST(FileId, MissingFilesAndBadDescriptorsAreNeverTheSame) {
  temp_drive drive;
  host_file_id none = file_id_of_path("NOFILE.DB");
  EXPECT_FALSE(none.valid);
  // Both sides fail in the same way for the same name; two failed lookups must still not count as
  // one file.
  EXPECT_FALSE(same_file(none, file_id_of_path("NOFILE.DB")));
  EXPECT_FALSE(file_id_of_fd(-1).valid);
  EXPECT_FALSE(file_id_of_host_path(nullptr).valid);
}

}  // namespace
