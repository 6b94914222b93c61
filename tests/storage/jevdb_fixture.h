// Runs the jevdb utility of the build in a temporary folder, which is also
// drive C: of the test process (so the record manager can open the same
// databases in process).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

struct jevdb_fixture : ::testing::Test {
  temp_drive dir;
  int status = 0;
  // Runs jevdb in the folder with input on standard input; returns stdout.
  std::string run(const std::string& args, const std::string& input = "") {
    write_host_file(dir.at("in.txt"), input);
    std::string cmd = "cd '" + dir.path + "' && " JEV_BINARY_DIR "/jevdb " + args + " < in.txt > out.txt 2> err.txt";
    int rc = std::system(cmd.c_str());
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return read_host_file(dir.at("out.txt"));
  }
  std::string err() { return read_host_file(dir.at("err.txt")); }
  void make_notes() {
    ASSERT_EQ((run("create notes Item Title Note"), status), 0) << err();
    ASSERT_EQ((run("index notes Title Title"), status), 0) << err();
    run("add notes Title", " \tpear\tgreen\r\n \tapple\tred\n \tfig\n");
    ASSERT_EQ(status, 0) << err();
  }
};
