// A rollback journal is applied only when it is the database's own: a plain
// file with one name, the user's, made for these very files, whole and inside
// them. Each hostile journal below is as small as its fault; for each, a
// writer's open is refused with the reason, a reader's open goes on with a
// warning, nothing of the journal is applied, the journal stays, and nothing
// outside the database changes. The user's own journal of a unit cut short
// is still rolled back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_trust.h"
#include "platform/files.h"
#include "storage/isam/isam_internal.h"
#include "storage/jevdb_fixture.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

bool exists(const std::string& host_path) {
  struct stat st;
  return ::lstat(host_path.c_str(), &st) == 0;
}

void put64(std::string& s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

uint64_t get64(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

// Gives a crafted journal image its trailing check value (over everything
// before it), as a whole journal has.
std::string sealed(std::string body) {
  std::string check(8, '\0');
  put64(check, 0, isam_journal_check(body.data(), body.size()));
  return body + check;
}

// The 76-byte header of a version 3 journal made for the database whose
// files are at data and index (host paths): range count, then the lengths.
std::string header_for(const std::string& data, const std::string& index, uint32_t count, int64_t data_old,
                       int64_t data_new) {
  struct stat d{}, x{};
  EXPECT_EQ(::stat(data.c_str(), &d), 0);
  EXPECT_EQ(::stat(index.c_str(), &x), 0);
  std::string h(76, '\0');
  std::memcpy(h.data(), "JEVJNL03", 8);
  put64(h, 8, d.st_dev);
  put64(h, 16, d.st_ino);
  put64(h, 24, x.st_dev);
  put64(h, 32, x.st_ino);
  for (int i = 0; i < 4; ++i) h[40 + static_cast<size_t>(i)] = static_cast<char>(count >> (8 * i));
  put64(h, 44, static_cast<uint64_t>(data_old));
  put64(h, 52, static_cast<uint64_t>(data_new));
  put64(h, 60, static_cast<uint64_t>(-1));
  put64(h, 68, static_cast<uint64_t>(-1));
  return h;
}

// A database "memo" of a few records in drive C:, and the journal a writer
// left when it died in the middle of a unit's writes (some of them reached
// the files): the user's own hot journal.
struct journal_trust : ::testing::Test {
  temp_drive drive;
  std::string before;   // the files before the unit: what a rollback gives
  std::string crashed;  // the files as the dead writer left them
  std::string journal;  // its journal

  std::string files(const char* name = "MEMO") {
    return read_host_file(drive.at(std::string(name) + ".DB")) + read_host_file(drive.at(std::string(name) + ".IDX"));
  }

  void make_hot_journal() {
    isam_db* db = isamcreate("memo", 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr);
    std::vector<char> buffer(4096);
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer.data(), nullptr), 1);
    isam_index* title = isamindex(db, "Title");
    for (const char* t : {"apple", "banana", "cherry"}) {
      const char* values[] = {t, "a note", nullptr};
      ASSERT_EQ(isamadd(db, title, values), 1);
    }
    ASSERT_EQ(isamclose(db), 1);
    before = files();
    db = isamopen("memo", nullptr);
    ASSERT_NE(db, nullptr);
    // The unit's journal is written (its body, then its magic), the first of
    // its ranges reaches the files, and the process dies at the second.
    dos_fault_set(DOS_FAULT_WRITE, 4, true);
    const std::string note(300, 'n');
    const char* values[] = {"date", note.c_str(), nullptr};
    EXPECT_EQ(isamadd(db, isamindex(db, "Title"), values), -1);
    isamclose(db);
    dos_fault_clear();
    crashed = files();
    journal = read_host_file(drive.at("MEMO.JNL"));
    ASSERT_NE(crashed, before) << "a part of the unit reached the files";
    ASSERT_EQ(journal.substr(0, 8), "JEVJNL03") << "the journal is valid";
  }
};

using IsamJournalTrust = journal_trust;

TEST_F(IsamJournalTrust, TheUsersOwnJournalOfAUnitCutShortIsRolledBackAndRemoved) {
  for (bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "a reader" : "a writer");
    make_hot_journal();
    isam_db* db = reader ? isamopenread("memo", nullptr) : isamopen("memo", nullptr);
    ASSERT_NE(db, nullptr) << isamerr;
    EXPECT_EQ(isam_journal_problem, ISAM_JOURNAL_SOUND);
    EXPECT_EQ(isam_rolled_back, 1);
    EXPECT_EQ(isamjournalmessage("memo"), "");
    isamclose(db);
    EXPECT_EQ(files(), before) << "the files are as before the unit";
    EXPECT_FALSE(exists(drive.at("MEMO.JNL")));
    dos_delete("MEMO.DB");
    dos_delete("MEMO.IDX");
  }
}

// A hostile journal: how it is put in place of the hot one (the folder
// holds the crashed files and their journal), which database is opened, and
// the reason expected.
struct hostile {
  const char* what;
  std::function<void(journal_trust&, const std::string& outside)> plant;
  int problem;
  const char* name = "memo";  // the database opened
};

void replace_journal(journal_trust& t, const std::string& bytes) { write_host_file(t.drive.at("MEMO.JNL"), bytes); }

// Another user writes the journal: a child as user 65534 when the test runs
// as root (the folder open to it), else the program pretends to be another
// user, so that the user's own journal is another's to it.
void plant_other_users(journal_trust& t, const std::string&) {
  if (::geteuid() != 0) {
    dos_pretend_user(::getuid() + 1);
    return;
  }
  const std::string saved = t.drive.at("saved");
  write_host_file(saved, t.journal);
  ASSERT_EQ(::unlink(t.drive.at("MEMO.JNL").c_str()), 0);
  ASSERT_EQ(::chmod(t.drive.path.c_str(), 0777), 0);
  int status = 0;
  shell("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " +
            shell_quote("cat > " + shell_quote(t.drive.at("MEMO.JNL"))) + " < " + shell_quote(saved),
        &status);
  ASSERT_EQ(status, 0);
  struct stat st;
  ASSERT_EQ(::stat(t.drive.at("MEMO.JNL").c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, 65534u);
}

const std::vector<hostile>& hostile_journals() {
  static const std::vector<hostile> cases = {
      {"another user's journal", plant_other_users, ISAM_JOURNAL_OTHER_OWNER},
      {"a symbolic link to a file outside (a copy of the journal)",
       [](journal_trust& t, const std::string& outside) {
         write_host_file(outside + "/target", t.journal);
         ::unlink(t.drive.at("MEMO.JNL").c_str());
         ASSERT_EQ(::symlink((outside + "/target").c_str(), t.drive.at("MEMO.JNL").c_str()), 0);
       },
       ISAM_JOURNAL_FOREIGN},
      {"a dangling symbolic link",
       [](journal_trust& t, const std::string& outside) {
         ::unlink(t.drive.at("MEMO.JNL").c_str());
         ASSERT_EQ(::symlink((outside + "/missing").c_str(), t.drive.at("MEMO.JNL").c_str()), 0);
       },
       ISAM_JOURNAL_FOREIGN},
      {"a second name (a hard link)",
       [](journal_trust& t, const std::string&) {
         ASSERT_EQ(::link(t.drive.at("MEMO.JNL").c_str(), t.drive.at("OTHER.JNL").c_str()), 0);
       },
       ISAM_JOURNAL_FOREIGN},
      {"a FIFO",
       [](journal_trust& t, const std::string&) {
         ::unlink(t.drive.at("MEMO.JNL").c_str());
         ASSERT_EQ(::mkfifo(t.drive.at("MEMO.JNL").c_str(), 0600), 0);
       },
       ISAM_JOURNAL_FOREIGN},
      {"the files copied with their journal (new inodes)",
       [](journal_trust& t, const std::string&) {
         for (const char* ext : {".DB", ".IDX", ".JNL"})
           write_host_file(t.drive.at(std::string("COPY") + ext), read_host_file(t.drive.at(std::string("MEMO") + ext)));
       },
       ISAM_JOURNAL_FOREIGN, "copy"},
      {"a journal of the old format, without identities",
       [](journal_trust& t, const std::string&) { replace_journal(t, "JEVJNL02" + t.journal.substr(8)); },
       ISAM_JOURNAL_FOREIGN},
      {"a flipped byte",
       [](journal_trust& t, const std::string&) {
         std::string j = t.journal;
         j[j.size() / 2] ^= 0x20;
         replace_journal(t, j);
       },
       ISAM_JOURNAL_DAMAGED},
      {"a truncated journal",
       [](journal_trust& t, const std::string&) { replace_journal(t, t.journal.substr(0, t.journal.size() - 9)); },
       ISAM_JOURNAL_DAMAGED},
      {"a whole journal whose first range's old bytes reach past the file's old length",
       [](journal_trust& t, const std::string&) {
         // The first range moved to end one byte inside the old length:
         // its old bytes no longer are its part inside it.
         std::string j = t.journal.substr(0, t.journal.size() - 8);
         const int64_t old_length = static_cast<int64_t>(get64(j, 44 + 16 * static_cast<size_t>(j[76])));
         put64(j, 77, static_cast<uint64_t>(old_length - 1));
         replace_journal(t, sealed(j));
       },
       ISAM_JOURNAL_DAMAGED},
  };
  return cases;
}

const char* reason(int problem) {
  return problem == ISAM_JOURNAL_FOREIGN       ? "not made for these files"
         : problem == ISAM_JOURNAL_OTHER_OWNER ? "owned by another user"
                                               : "damaged";
}

TEST_F(IsamJournalTrust, AHostileJournalIsNeverAppliedNorRemovedAndTheOpenSaysWhy) {
  for (const hostile& h : hostile_journals()) {
    for (bool reader : {false, true}) {
      SCOPED_TRACE(std::string(h.what) + (reader ? ", a reader" : ", a writer"));
      for (const char* name : {"MEMO", "COPY", "OTHER"})
        for (const char* ext : {".DB", ".IDX", ".JNL"}) ::unlink(drive.at(std::string(name) + ext).c_str());
      ::unlink(drive.at("saved").c_str());
      make_hot_journal();
      temp_dir outside;
      h.plant(*this, outside.path);
      const std::string upper = h.name == std::string("copy") ? "COPY" : "MEMO";
      const std::string opened_before = files(upper.c_str());
      const std::string journal_name = upper + ".JNL";
      struct stat st;
      const bool plain = ::lstat(drive.at(journal_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
      const std::string planted = plain ? read_host_file(drive.at(journal_name)) : "";
      isam_db* db = reader ? isamopenread(h.name, nullptr) : isamopen(h.name, nullptr);
      dos_stop_pretending();
      const int problem = isam_journal_problem;
      EXPECT_EQ(problem, h.problem);
      EXPECT_EQ(isamjournalmessage(h.name), journal_name + ": " + reason(h.problem));
      EXPECT_EQ(isam_rolled_back, 0);
      if (reader) {
        ASSERT_NE(db, nullptr) << "a reader opens the files as they are";
        isamclose(db);
      } else {
        EXPECT_EQ(db, nullptr) << "a writer is refused";
        EXPECT_EQ(isamerr, ISAM_DB_OPEN);
        if (db != nullptr) isamclose(db);
      }
      EXPECT_EQ(files(upper.c_str()), opened_before) << "nothing was applied";
      EXPECT_EQ(files(), crashed) << "the database the journal came from is unchanged";
      EXPECT_TRUE(exists(drive.at(journal_name))) << "the journal is kept";
      if (plain) {
        EXPECT_EQ(read_host_file(drive.at(journal_name)), planted) << "and unchanged";
      }
      if (exists(outside.path + "/target")) {
        EXPECT_EQ(read_host_file(outside.path + "/target"), journal) << "the file outside is unchanged";
      }
      EXPECT_FALSE(exists(outside.path + "/missing")) << "nothing is created through a link";
      ::chmod(drive.path.c_str(), 0700);
    }
  }
}

// A journal's name as the user knows it: the folder part of the name given,
// then the journal's file name.
TEST_F(IsamJournalTrust, TheMessageNamesTheJournalInTheFolderTheUserGave) {
  write_host_file(drive.at("MEMO.DB"), "x");
  isam_journal_problem = ISAM_JOURNAL_DAMAGED;
  EXPECT_EQ(isamjournalmessage("memo"), "MEMO.JNL: damaged");
  EXPECT_EQ(isamjournalmessage("sub/memo.db"), "sub/MEMO.JNL: damaged");
  EXPECT_EQ(isamjournalmessage("C:\\WORK\\memo"), "C:\\WORK\\MEMO.JNL: damaged");
  isam_journal_problem = ISAM_JOURNAL_SOUND;
  EXPECT_EQ(isamjournalmessage("memo"), "");
}

// The journal holds the database's old bytes: it is made with the data
// file's mode from its first moment, whatever the umask.
TEST_F(IsamJournalTrust, TheJournalIsCreatedWithExactlyTheDataFilesMode) {
  make_hot_journal();
  isam_db* db = isamopen("memo", nullptr);
  ASSERT_NE(db, nullptr);
  isamclose(db);
  const mode_t mask = ::umask(022);
  for (mode_t mode : {0600, 0640}) {
    ASSERT_EQ(::chmod(drive.at("MEMO.DB").c_str(), mode), 0);
    db = isamopen("memo", nullptr);
    ASSERT_NE(db, nullptr);
    struct stat st;
    ASSERT_EQ(::stat(drive.at("MEMO.JNL").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    isamclose(db);
  }
  ::umask(mask);
}

// The end-to-end cases: jevdb refuses a writer's command with the message
// and exit status 1, and a reader's command warns with it and goes on.
// Crafted journals whose counts and lengths would have the opener take
// gigabytes or grow the data file to a terabyte run under a 1 GB bound on
// memory (prlimit, or the sanitizer's bound on one allocation in a
// sanitized build, whose shadow memory an address-space limit cannot hold).
struct journal_program : jevdb_fixture {
  std::string limited(const std::string& args, const std::string& input = "") {
    write_host_file(dir.at("in.txt"), input);
#if defined(__SANITIZE_ADDRESS__)
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string bound = "ASAN_OPTIONS=" +
                              shell_quote(std::string(asan != nullptr ? asan : "") +
                                          ":max_allocation_size_mb=1024:allocator_may_return_null=0") +
                              " ";
#else
    const std::string bound = "prlimit --as=1073741824 ";
#endif
    const std::string cmd = "cd '" + dir.path + "' && " + bound + JEV_BINARY_DIR "/jevdb " + args +
                            " < in.txt > out.txt 2> err.txt";
    const int rc = std::system(cmd.c_str());
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return read_host_file(dir.at("out.txt"));
  }
  std::string notes() { return read_host_file(dir.at("NOTES.DB")) + read_host_file(dir.at("NOTES.IDX")); }
};

using JevdbJournalProgram = journal_program;

TEST_F(JevdbJournalProgram, CraftedJournalsAreRefusedWithinBoundedMemoryAndTheDataFileNeverGrows) {
  make_notes();
  const std::string db = dir.at("NOTES.DB"), idx = dir.at("NOTES.IDX");
  const auto length = static_cast<int64_t>(read_host_file(db).size());
  std::string range(25, '\0');  // data file, offset 0, 4 old bytes, 4 GB new
  range[9] = 4;
  put64(range, 13, 0xFFFFFFFFull);
  range.resize(17 + 8);
  const std::string old_bytes = read_host_file(db).substr(0, 4);
  std::string old_header(44, '\0');  // version 2: magic, count, four lengths
  std::memcpy(old_header.data(), "JEVJNL02", 8);
  put64(old_header, 12, 1ull << 40);
  put64(old_header, 20, 0);
  put64(old_header, 28, static_cast<uint64_t>(-1));
  put64(old_header, 36, static_cast<uint64_t>(-1));
  std::string old_count = old_header;
  old_count[8] = 1;
  struct crafted {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"a count of 2^32-1 in a journal of 84 bytes", sealed(header_for(db, idx, 0xFFFFFFFFu, length, length)),
       "damaged"},
      {"an old length of 1 TB", sealed(header_for(db, idx, 0, 1ll << 40, 1ll << 40)), "damaged"},
      {"a range of 4 GB", sealed(header_for(db, idx, 1, 4, length) + range + old_bytes), "damaged"},
      {"the 52-byte journal of the old format with an old length of 1 TB", sealed(old_header), "not made for these files"},
      {"the 81-byte journal of the old format with a range of 4 GB", sealed(old_count + range + old_bytes),
       "not made for these files"},
  };
  const std::string files = notes();
  for (const crafted& c : cases) {
    SCOPED_TRACE(c.what);
    write_host_file(dir.at("NOTES.JNL"), c.bytes);
    limited("add notes Title", " \tkiwi\tbrown\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err(), std::string("NOTES.JNL: ") + c.reason + "\n");
    const std::string listed = limited("list notes Title");
    EXPECT_EQ(status, 0) << err();
    EXPECT_EQ(err(), std::string("NOTES.JNL: ") + c.reason + "\n");
    EXPECT_NE(listed.find("pear"), std::string::npos) << listed;
    // check names the journal it may not use and does not call the database sound.
    const std::string checked = limited("check notes");
    EXPECT_EQ(status, 1) << err();
    EXPECT_NE(checked.find(std::string("NOTES.JNL: ") + c.reason + " (kept, not applied"), std::string::npos)
        << checked;
    EXPECT_EQ(checked.find("ok:"), std::string::npos) << checked;
    EXPECT_EQ(notes(), files) << "nothing applied, the data file the same length";
    EXPECT_EQ(read_host_file(dir.at("NOTES.JNL")), c.bytes) << "the journal is kept";
  }
  ::unlink(dir.at("NOTES.JNL").c_str());
  run("add notes Title", " \tkiwi\tbrown\n");
  EXPECT_EQ(status, 0) << "without it the database opens: " << err();
}

TEST_F(JevdbJournalProgram, AnotherUsersJournalIsNamedAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user; IsamJournalTrust covers it through a pretended one";
  make_notes();
  const std::string files = notes();
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  int made = 0;
  shell("cd " + shell_quote(dir.path) + " && setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " +
            shell_quote("printf 'JEVJNL03%076d' 0 > NOTES.JNL"),
        &made);
  ASSERT_EQ(made, 0);
  run("delete notes Title", "pear\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err(), "NOTES.JNL: owned by another user\n");
  EXPECT_NE(run("find notes Title pear").find("green"), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err(), "NOTES.JNL: owned by another user\n");
  EXPECT_EQ(notes(), files);
  EXPECT_TRUE(exists(dir.at("NOTES.JNL")));
  ::chmod(dir.path.c_str(), 0700);
}

}  // namespace
