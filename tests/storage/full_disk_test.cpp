// A full file system: jevdb add stops with an error when a write finds no
// room, and leaves a sound database holding a prefix of its lines with a
// true count; once there is room again adds work. The file system is a small
// tmpfs when the tests run as root, else the file-size limit plays its part.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/text.h"

namespace {

struct small_fs {
  temp_dir dir;
  std::string path;
  bool mounted = false;
  explicit small_fs(const char* size) : path(dir.at("fs")) {
    mkdir(path.c_str(), 0755);
    if (geteuid() == 0) mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~small_fs() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  // Room again: a larger tmpfs, or no file-size limit.
  bool roomy = false;
  void grow() {
    roomy = true;
    if (mounted) mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT, "size=16m");
  }
  // A shell command run in the folder, limited while the disk is small.
  int run(const std::string& command) {
    std::string limit = !mounted && !roomy ? "ulimit -f 256; " : "";
    std::string cmd = "cd '" + path + "' && " + limit + command;
    int rc = std::system(("/bin/bash -c " + quote(cmd)).c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
};

std::string title_of(int i) {
  char t[16];
  std::snprintf(t, sizeof t, "t%05d", i);
  return t;
}

TEST(JevdbFullDiskProgram, JevdbAddStopsWithAPrefixAndGoesOnWhenThereIsRoom) {
  small_fs fs("256k");
  const std::string jevdb = JEV_BINARY_DIR "/jevdb ";
  ASSERT_EQ(fs.run(jevdb + "create memo Item Title Note"), 0);
  ASSERT_EQ(fs.run(jevdb + "index memo Title Title"), 0);
  write_host_file(fs.path + "/../header.txt", " \t\x01\t      0,S,      0,                 \n");
  ASSERT_EQ(fs.run(jevdb + "add memo Title < ../header.txt"), 0);
  std::string in;
  const int lines = 6000;  // far more than the disk holds
  for (int i = 0; i < lines; ++i) in += " \t" + title_of(i) + "\t" + std::string(60, 'n') + " " + title_of(i) + "\n";
  write_host_file(fs.path + "/../in.txt", in);
  EXPECT_EQ(fs.run(jevdb + "add memo Title < ../in.txt 2> ../err.txt"), 1);
  EXPECT_NE(read_host_file(fs.path + "/../err.txt").find("error"), std::string::npos)
      << read_host_file(fs.path + "/../err.txt");
  auto titles = [&] {
    EXPECT_EQ(fs.run(jevdb + "check memo > ../check.txt"), 0) << read_host_file(fs.path + "/../check.txt");
    EXPECT_EQ(fs.run(jevdb + "list memo Title > ../list.txt"), 0);
    return listed_titles(read_host_file(fs.path + "/../list.txt"));
  };
  auto count = [&] { return std::atol(read_host_file(fs.path + "/MEMO.DB").substr(26, 7).c_str()); };
  std::vector<std::string> t = titles();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t[0], "\\x01") << "the header's Title 0x01, listed as an escape";
  const size_t stored = t.size() - 1;
  EXPECT_GT(stored, 0u);
  EXPECT_LT(stored, static_cast<size_t>(lines));
  for (size_t i = 0; i < stored; ++i) ASSERT_EQ(t[i + 1], title_of(static_cast<int>(i)));
  EXPECT_EQ(count(), static_cast<long>(stored)) << "the count tells the notes stored";
  EXPECT_FALSE(read_host_file(fs.path + "/MEMO.JNL").size() > 0) << "no journal is left";

  fs.grow();
  write_host_file(fs.path + "/../more.txt", " \tzz1\tafter\n \tzz2\tafter\n");
  EXPECT_EQ(fs.run(jevdb + "add memo Title < ../more.txt"), 0);
  t = titles();
  ASSERT_EQ(t.size(), stored + 3);
  EXPECT_EQ(t[stored + 1], "zz1");
  EXPECT_EQ(t[stored + 2], "zz2");
  EXPECT_EQ(count(), static_cast<long>(stored + 2));
}

}  // namespace
