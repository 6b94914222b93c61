// What a failed change says in jev and jevdb: a full disk or a size limit,
// a database the user may not write, and a damaged index file each give
// their own words after the record manager's message, and the exit status
// says that it failed; a fatal exit ends with status 4. A user who may
// read a database but not write it reads it with every reading command of
// jevdb.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

constexpr const char* OTHER_USER = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

struct failure_cause : ::testing::Test {
  temp_drive drive;
  // jevdb in the folder, standard error after standard output; prefix goes
  // before the program (a limit, another user).
  std::string jevdb(const std::string& folder, const std::string& prefix, const std::string& args, int* status) {
    return shell("cd " + shell_quote(folder) + " && { " + prefix + JEV_BINARY_DIR "/jevdb " + args + " 2>&1; }", status);
  }
  // A folder holding a copy of MEMO, for a user who may read but not write
  // it: as root another user (the folder and files that user's, the files
  // read-only), else the files read-only to their owner. The prefix that
  // runs a program as that user.
  std::string read_only_copy(const std::string& name) {
    const std::string folder = drive.at(name);
    shell("mkdir " + shell_quote(folder) + " && cp " + shell_quote(drive.at("MEMO.DB")) + " " +
          shell_quote(drive.at("MEMO.IDX")) + " " + shell_quote(folder));
    for (const char* f : {"MEMO.DB", "MEMO.IDX"}) EXPECT_EQ(::chmod((folder + "/" + f).c_str(), 0444), 0);
    if (::geteuid() != 0) return "";
    EXPECT_EQ(::chmod(drive.path.c_str(), 0755), 0);
    shell("chown -R 65534:65534 " + shell_quote(folder));
    return OTHER_USER;
  }
  // Flips bytes inside the second block of a copy's index file.
  void damage_index(const std::string& folder) {
    std::string idx = read_host_file(folder + "/MEMO.IDX");
    ASSERT_GT(idx.size(), 1024u);
    for (size_t i = 600; i < 900; ++i) idx[i] = static_cast<char>(idx[i] ^ 0x5A);
    write_host_file(folder + "/MEMO.IDX", idx);
  }
  std::string copy(const std::string& name) {
    const std::string folder = drive.at(name);
    shell("mkdir " + shell_quote(folder) + " && cp " + shell_quote(drive.at("MEMO.DB")) + " " +
          shell_quote(drive.at("MEMO.IDX")) + " " + shell_quote(folder));
    return folder;
  }
};

// A file's bytes, for "nothing changed".
std::string bytes_of(const std::string& folder) {
  return read_host_file(folder + "/MEMO.DB") + "|" + read_host_file(folder + "/MEMO.IDX");
}

std::string many_lines(int n) {
  std::string in;
  for (int i = 0; i < n; ++i) in += " \tline" + std::to_string(10000 + i) + "\t" + std::string(70, 'x') + "\n";
  return in;
}

using FailureCauseProgram = failure_cause;

// jevdb: each cause gives the record manager's message, then its words,
// and status 1; the database stays sound (or, damaged, unchanged).
TEST_F(FailureCauseProgram, JevdbNamesTheCauseOfEachFailure) {
  build_notes("memo", 'S', numbered_notes(60));
  write_host_file(drive.at("in.txt"), many_lines(3000));
  struct cause_case {
    const char* name;
    std::string folder;
    std::string prefix;   // before jevdb
    std::string command;  // jevdb's arguments
    std::string words;    // after the record manager's message
    bool damaged;         // the files are left as they were found (no check)
  };
  const std::string limited = copy("limited");
  const std::string read_only = drive.at("ro");
  const std::string other = read_only_copy("ro");
  const std::string damaged = copy("damaged");
  damage_index(damaged);
  const cause_case cases[] = {
      {"a size limit", limited, "trap '' XFSZ; ulimit -f 64; ", "add memo Title < ../in.txt",
       U8(u8"書込みｴﾗｰ ディスクが一杯です (error 7)"), false},
      {"a database the user may not write", read_only, other, "add memo Title < /dev/null",
       U8(u8"ﾌｧｲﾙが見つからない 書き込めません (error 10)"), false},
      {"a damaged index file", damaged, "", "list memo Title",
       U8(u8"たぶんIsamｲﾝﾃﾞｯｸｽの故障 ファイルが壊れています (src/storage/btree/"), true},
  };
  for (const cause_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = bytes_of(c.folder);
    int status = 0;
    const std::string out = jevdb(c.folder, c.prefix, c.command, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.words), std::string::npos) << out;
    if (c.damaged || c.prefix == other) {
      EXPECT_EQ(bytes_of(c.folder), before) << "nothing written";
    } else {
      const std::string check = jevdb(c.folder, "", "check memo", &status);
      EXPECT_EQ(status, 0) << check;
    }
  }
}

// A full file system (a small tmpfs, as root only) says the same as a size
// limit, in jevdb and on jev's screen, and the records added before stay.
TEST_F(FailureCauseProgram, AFullDiskIsToldAsAFullDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "a tmpfs is mounted as root only";
  build_notes("memo", 'S', numbered_notes(20));
  const std::string fs = drive.at("fs");
  ASSERT_EQ(::mkdir(fs.c_str(), 0755), 0);
  if (mount("tmpfs", fs.c_str(), "tmpfs", 0, "size=160k") != 0) GTEST_SKIP() << "no tmpfs here";
  shell("cp " + shell_quote(drive.at("MEMO.DB")) + " " + shell_quote(drive.at("MEMO.IDX")) + " " + shell_quote(fs));
  write_host_file(drive.at("in.txt"), many_lines(4000));
  int status = 0;
  const std::string out = jevdb(fs, "", "add memo Title < ../in.txt", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find(U8(u8"ディスクが一杯です")), std::string::npos) << out;
  const std::string check = jevdb(fs, "", "check memo", &status);
  EXPECT_EQ(status, 0) << check;
  umount2(fs.c_str(), MNT_DETACH);
}

// jev: an F5 import that meets a size limit ends through the fatal exit
// with the place's message, the cause after it, and status 4; every record
// added before it is kept in a sound database.
TEST_F(FailureCauseProgram, AFatalExitAfterAFullDiskNamesItAndEndsWithStatus4) {
  build_notes("memo", 'S', {{"apple", "red\n"}, {"banana", "yellow\n"}});
  std::string in;
  for (int i = 0; i < 4000; ++i) in += "line" + std::to_string(10000 + i) + ":" + std::string(70, 'x') + "\n";
  write_host_file(drive.at("in.txt"), in);
  const std::string limited = drive.at("limited-jev");
  write_host_file(limited, "#!/bin/sh\ntrap '' XFSZ\nulimit -f 128\nexec " + shell_quote(JEV_PROGRAM) + " \"$@\"\n");
  ASSERT_EQ(::chmod(limited.c_str(), 0755), 0);
  headless_program jev(limited, drive.path);
  jev.run("memo", "F5 \"" + drive.at("in.txt") + "\" RET \":\" RET \"y\" snap Space Space ESC \"Y\"");
  EXPECT_EQ(jev.status, 4);
  const std::vector<std::string> d = jev.dumps();
  ASSERT_FALSE(d.empty());
  EXPECT_NE(d.back().find(U8(u8"cannot F5 add ディスクが一杯です exitです")), std::string::npos) << d.back();
  int status = 0;
  const std::string check = jevdb(drive.path, "", "check memo", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_GT(stored_count("memo"), 2);
}

// jevdb check -v names the place in the code that found each failure
// behind the faults it reports; without -v no place is shown, and a sound
// database shows none.
TEST_F(FailureCauseProgram, CheckVerboseNamesTheSiteOfTheFailure) {
  build_notes("memo", 'S', numbered_notes(60));
  const std::string damaged = copy("damaged");
  damage_index(damaged);
  int status = 0;
  const std::string verbose = jevdb(damaged, "", "check -v memo", &status);
  EXPECT_EQ(status, 1) << verbose;
  const size_t at = verbose.find("\nsite: src/storage/btree/");
  ASSERT_NE(at, std::string::npos) << verbose;
  const std::string site = verbose.substr(at + 7, verbose.find('\n', at + 1) - at - 7);
  EXPECT_NE(site.find(".cpp:"), std::string::npos) << site;
  const std::string plain = jevdb(damaged, "", "check memo", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(plain.find("site:"), std::string::npos) << plain;
  EXPECT_EQ(plain, verbose.substr(0, plain.size())) << "the same faults";
  const std::string sound = jevdb(drive.path, "", "check -v memo", &status);
  EXPECT_EQ(status, 0) << sound;
  EXPECT_EQ(sound.find("site:"), std::string::npos) << sound;
}

using JevdbReadOnlyProgram = failure_cause;

// Every reading command works on a database its user may read but not
// write, and writes what it writes for its owner; a writing command is
// refused with the cause, the files untouched.
TEST_F(JevdbReadOnlyProgram, EveryReadingCommandReadsADatabaseTheUserMayNotWrite) {
  build_notes("memo", 'S', numbered_notes(30));
  const std::string folder = drive.at("ro");
  const std::string as_reader = read_only_copy("ro");
  const std::string before = bytes_of(folder);
  for (const char* command : {"list memo Title", "list memo 'Physical Index'", "find memo Title t07", "dump memo",
                              "check memo", "stat memo"}) {
    SCOPED_TRACE(command);
    int owner_status = 0, reader_status = 0;
    const std::string owner = jevdb(drive.path, "", command, &owner_status);
    const std::string reader = jevdb(folder, as_reader, command, &reader_status);
    EXPECT_EQ(owner_status, 0) << owner;
    EXPECT_EQ(reader_status, 0) << reader;
    EXPECT_EQ(reader, owner);
  }
  int status = 0;
  const std::string refused = jevdb(folder, as_reader, "delete memo Title < /dev/null", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(refused.find(U8(u8"書き込めません")), std::string::npos) << refused;
  EXPECT_EQ(bytes_of(folder), before);
}

}  // namespace
