// The private folder of the working files: made 0700 where the environment
// says, refused when it is not the user's own or others may enter it, and
// names that tell databases and processes apart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/drives.h"
#include "platform/file_trust.h"
#include "platform/state_folder.h"
#include "support/temp_dir.h"

namespace {

// XDG_STATE_HOME set for a test, and what it was put back at the end.
struct state_env {
  std::string saved;
  bool had = false;
  explicit state_env(const std::string& value) {
    if (const char* v = std::getenv("XDG_STATE_HOME")) {
      had = true;
      saved = v;
    }
    ::setenv("XDG_STATE_HOME", value.c_str(), 1);
    state_folder_reset();
  }
  ~state_env() {
    if (had) {
      ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
    dos_stop_pretending();
    state_folder_reset();
  }
};

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(StateFolder, IsMadePrivateAndNamesFilesByDatabaseAndProcess) {
  temp_drive drive;
  state_env env(drive.at("state"));
  EXPECT_EQ(state_folder(), drive.at("state/jev"));
  EXPECT_EQ(mode_of(drive.at("state/jev")), 0700u);
  EXPECT_EQ(mode_of(drive.at("state")), 0700u) << "a parent it makes is private too";
  const std::string pid = std::to_string(static_cast<long>(::getpid()));
  const std::string memo = state_file("C:\\NOTES\\MEMO", "TMP");
  std::string host;
  ASSERT_EQ(dos_resolve(memo.c_str(), host), 1) << memo;
  EXPECT_EQ(host, drive.at("state/jev/MEMO-" + pid + ".TMP"));
  EXPECT_NE(memo, state_file("C:\\NOTES\\WORK.DB", "TMP"));
  EXPECT_NE(memo, state_file("C:\\NOTES\\MEMO", "TMP_0"));
}

TEST(StateFolder, IsRefusedWhenItIsNotTheUsersOwnPrivateFolder) {
  struct {
    const char* what;
    const char* problem;
  } cases[] = {{"open", "may be entered by others"},
               {"link", "is no folder"},
               {"file", "is no folder"},
               {"other", "is another user's"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_drive drive;
    state_env env(drive.at("state"));
    ASSERT_EQ(::mkdir(drive.at("state").c_str(), 0700), 0);
    const std::string folder = drive.at("state/jev");
    const std::string what = c.what;
    if (what == "open") {
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    } else if (what == "link") {
      ASSERT_EQ(::mkdir(drive.at("elsewhere").c_str(), 0700), 0);
      ASSERT_EQ(::symlink(drive.at("elsewhere").c_str(), folder.c_str()), 0);
    } else if (what == "file") {
      write_host_file(folder, "x");
    } else {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      dos_pretend_user(::geteuid() + 1);
    }
    state_folder_reset();
    EXPECT_EQ(state_folder(), "");
    EXPECT_NE(state_folder_problem().find(c.problem), std::string::npos) << state_folder_problem();
    EXPECT_EQ(state_file("C:\\MEMO", "TMP"), "");
    if (what == "open") {
      EXPECT_EQ(mode_of(folder), 0755u) << "an existing folder is left as it is";
    }
    dos_stop_pretending();
  }
}

}  // namespace
