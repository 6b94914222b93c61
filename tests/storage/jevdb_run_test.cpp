// The end of a jevdb run: every writing command leaves its files on the
// disk before it exits 0 (its writes replayed from a trace of its system
// calls: the files as they were at their last force are the files at the
// end, and the folder is forced after the last new name); load and salvage
// build NEW under a temporary name, so that a killed run leaves no NEW and
// the next run clears its temporary files; the journal of a database reached
// through a link lies beside the real data file; delete names the lines a
// failed unit did not delete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"
#include "storage/verify/unit_check.h"
#include "storage/jevdb_fixture.h"
#include "support/temp_dir.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool have_strace() { return std::system("strace -V > /dev/null 2>&1") == 0; }

// One system call of a trace made with strace -f -y -xx: its name, its
// arguments (strings and the paths of descriptors decoded) and its result.
struct traced {
  std::string name;
  std::vector<std::string> args;  // "5</x/A.DB>" gives the path /x/A.DB
  std::string result;
};

std::string unhex(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// With -xx every byte of a string or a path is written \xHH: a quote, a
// comma or an angle bracket in the line is the trace's own.
bool parse_call(std::string line, traced& call) {
  // strace -f -o puts each line's process first.
  const size_t name_at = line.find_first_not_of("0123456789 ");
  if (name_at == std::string::npos) return false;
  line.erase(0, name_at);
  const size_t open = line.find('(');
  const size_t eq = line.rfind(") = ");
  if (open == std::string::npos || eq == std::string::npos || eq < open) return false;
  call.name = line.substr(0, open);
  call.result = line.substr(eq + 4);
  call.args.clear();
  std::string arg;
  bool quoted = false, bracket = false;
  for (size_t i = open + 1; i < eq; ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    else if (!quoted && c == '<') bracket = true;
    else if (!quoted && c == '>') bracket = false;
    if (!quoted && !bracket && c == ',' && i + 1 < eq && line[i + 1] == ' ') {
      call.args.push_back(arg);
      arg.clear();
      ++i;
      continue;
    }
    arg += c;
  }
  call.args.push_back(arg);
  for (std::string& a : call.args) {
    if (a.size() >= 2 && a.front() == '"') a = unhex(a.substr(1, a.find('"', 1) - 1));
    else if (const size_t lt = a.find('<'); lt != std::string::npos && a.back() == '>')
      a = unhex(a.substr(lt + 1, a.size() - lt - 2));
  }
  return true;
}

bool database_file(const std::string& path) {
  auto ends = [&](const char* e) {
    const std::string ext = e;
    return path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
  };
  return ends(".DB") || ends(".IDX");
}

// What a traced run did to the database files: their contents replayed from
// the writes, as of each file's last force, and whether the folder was
// forced after the last name a file got.
struct replay {
  std::map<std::string, std::string> now;     // path -> bytes
  std::map<std::string, std::string> forced;  // path -> bytes at its last force
  std::set<std::string> written;              // the paths written (their final names)
  long names_made = -1, folder_forced = -1;   // call numbers
  long calls = 0;
  std::map<std::string, long> last_close;     // path -> call number
  std::vector<std::pair<std::string, long>> journals_removed;  // the data file's path, call number

  void rename(const std::string& from, const std::string& to) {
    for (auto* m : {&now, &forced})
      if (m->count(from)) {
        (*m)[to] = (*m)[from];
        m->erase(from);
      }
    if (written.erase(from)) written.insert(to);
  }
  std::string& file(const std::string& path) {
    if (!now.count(path)) now[path] = read_host_file(path);  // written by no call yet: as before the run
    return now[path];
  }
  void take(const traced& c, const std::string& folder) {
    ++calls;
    const bool failed = c.result.rfind("-1", 0) == 0;
    if (failed) return;
    if (c.name == "openat" && c.args.size() >= 3 && database_file(c.args[1]) &&
        c.args[2].find("O_CREAT") != std::string::npos) {
      if (c.args[2].find("O_TRUNC") != std::string::npos || !now.count(c.args[1])) now[c.args[1]] = "";
      names_made = calls;
    } else if (c.name == "pwrite64" && database_file(c.args[0])) {
      std::string& bytes = file(c.args[0]);
      const size_t at = std::stoul(c.args[3]);
      if (bytes.size() < at + c.args[1].size()) bytes.resize(at + c.args[1].size(), '\0');
      bytes.replace(at, c.args[1].size(), c.args[1]);
      written.insert(c.args[0]);
    } else if (c.name == "write" && database_file(c.args[0])) {
      ADD_FAILURE() << "a write at the file position is not replayed: " << c.args[0];
    } else if (c.name == "ftruncate" && database_file(c.args[0])) {
      file(c.args[0]).resize(std::stoul(c.args[1]), '\0');
      written.insert(c.args[0]);
    } else if ((c.name == "fdatasync" || c.name == "fsync") && database_file(c.args[0])) {
      forced[c.args[0]] = file(c.args[0]);
    } else if (c.name == "fsync" && c.args[0] == folder) {
      folder_forced = calls;
    } else if (c.name == "close" && database_file(c.args[0])) {
      last_close[c.args[0]] = calls;
    } else if (c.name == "unlink" && c.args[0].size() > 4 && c.args[0].compare(c.args[0].size() - 4, 4, ".JNL") == 0) {
      journals_removed.emplace_back(c.args[0].substr(0, c.args[0].size() - 4) + ".DB", calls);
    } else if (c.name == "renameat2" && c.args.size() >= 4 && database_file(c.args[3])) {
      rename(c.args[1], c.args[3]);
      names_made = calls;
    }
  }
};

struct run_fixture : jevdb_fixture {
  // Runs jevdb under strace and replays the trace.
  replay traced_run(const std::string& args, const std::string& input) {
    write_host_file(dir.at("in.txt"), input);
    // LeakSanitizer cannot work under ptrace.
    const std::string cmd = "cd '" + dir.path + "' && ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -xx -s 1048576 " +
                            "-o trace.txt -e trace=openat,pwrite64,write,ftruncate,fdatasync,fsync,renameat2,close,unlink " +
                            JEV_BINARY_DIR "/jevdb " + args + " < in.txt > out.txt 2> err.txt";
    const int rc = std::system(cmd.c_str());
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    replay r;
    const std::string trace = read_host_file(dir.at("trace.txt"));
    size_t from = 0;
    for (size_t nl; (nl = trace.find('\n', from)) != std::string::npos; from = nl + 1) {
      traced c;
      if (parse_call(trace.substr(from, nl - from), c)) r.take(c, dir.path);
    }
    return r;
  }
};

using JevdbForceProgram = run_fixture;

TEST_F(JevdbForceProgram, EveryWritingCommandHasItsFilesOnTheDiskWhenItExits) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  make_notes();
  const std::string dump = run("dump notes");
  ASSERT_EQ(status, 0) << err();
  std::string many;
  for (int i = 0; i < 1500; ++i) many += " \tt" + std::to_string(i) + "\tnote\n";
  struct command {
    const char* args;
    std::string input;
    bool new_names;  // the run makes new names in the folder
  } commands[] = {
      {"create memo Title Note", "", true},
      {"index memo Title Title", "", false},
      {"add memo Title", "one\tx\ntwo\ty\n", false},
      {"add notes Title", many, false},
      {"--sync add notes Title", " \tkiwi\tbrown\n", false},
      {"delete notes Title", "t1\nt2\nt3\n", false},
      {"--sync delete notes Title", "kiwi\n", false},
      {"index notes Note Note", "", false},
      {"load copy", dump, true},
      {"salvage notes saved", "", true},
  };
  for (const command& c : commands) {
    SCOPED_TRACE(c.args);
    const replay r = traced_run(c.args, c.input);
    ASSERT_EQ(status, 0) << err();
    EXPECT_FALSE(r.written.empty()) << "the run wrote its files";
    for (const std::string& path : r.written) {
      SCOPED_TRACE(path);
      const std::string final_bytes = read_host_file(path);
      // (Compared as a whole: the bytes would fill the screen.)
      ASSERT_TRUE(r.now.at(path) == final_bytes) << "the replay of the trace gives the file";
      ASSERT_TRUE(r.forced.count(path)) << "the file is forced";
      EXPECT_TRUE(r.forced.at(path) == final_bytes)
          << "something written after the file's last force changes it: " << r.forced.at(path).size()
          << " bytes forced, " << final_bytes.size() << " at the end";
    }
    // The journal goes while the data file, whose lock the run holds, is
    // still open.
    EXPECT_FALSE(r.journals_removed.empty());
    for (const auto& [data, when] : r.journals_removed) {
      ASSERT_TRUE(r.last_close.count(data)) << data;
      EXPECT_GT(r.last_close.at(data), when) << data << ": the journal is removed before the lock goes";
    }
    if (c.new_names) {
      EXPECT_GT(r.names_made, 0);
      EXPECT_GT(r.folder_forced, r.names_made) << "the folder is forced after the last new name";
    }
  }
  run("check copy");
  EXPECT_EQ(status, 0) << err();
  run("check saved");
  EXPECT_EQ(status, 0) << err();
}

using JevdbNewDatabaseProgram = run_fixture;

// A dump of n notes of 40 bytes (no index: every record is its own write
// to the data file).
std::string notes_dump(int n) {
  std::string d = "dump\t1\tsjis\nfields\tItem\tTitle\tNote\nindex\tTitle\tfold\tTitle\n";
  for (int i = 0; i < n; ++i) d += "record\t \tnote" + std::to_string(100000 + i) + "\tsome text of the note\n";
  return d + "end\t" + std::to_string(n) + "\n";
}

TEST_F(JevdbNewDatabaseProgram, AKilledLoadLeavesNoNewAndTheNextLoadClearsItsTemporaryFiles) {
  const std::string dump = notes_dump(3000);
  const std::string temp_data = dir.at(".NEW.JEV-TMP.DB");
  // Half of the dump goes down a pipe; load is killed once its temporary
  // data file holds records, while it waits for the rest.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    ::close(fds[1]);
    const std::string cmd = "cd '" + dir.path + "' && exec " JEV_BINARY_DIR "/jevdb load new > /dev/null 2> err.txt";
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  ::close(fds[0]);
  const std::string half = dump.substr(0, dump.size() / 2);
  ASSERT_EQ(::write(fds[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
  // Records of the first half reach the file (about 40 bytes each).
  struct stat st {};
  while (!(::stat(temp_data.c_str(), &st) == 0 && st.st_size > 20000)) {
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, WNOHANG), 0) << "load ended before it was killed: " << err();
    ::usleep(1000);  // a poll for the event, not a guess at its time
  }
  ::kill(pid, SIGKILL);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ::close(fds[1]);
  ASSERT_TRUE(WIFSIGNALED(wstatus));
  EXPECT_FALSE(exists(dir.at("NEW.DB")));
  EXPECT_FALSE(exists(dir.at("NEW.IDX")));
  EXPECT_TRUE(exists(temp_data)) << "the killed run's files are left";
  run("check new");
  EXPECT_NE(status, 0) << "there is no database NEW";

  // The next load clears the temporary files and makes NEW whole.
  run("load new", dump);
  ASSERT_EQ(status, 0) << err();
  EXPECT_EQ(err(), "");
  for (const char* ext : {"DB", "IDX", "JNL"}) EXPECT_FALSE(exists(dir.at(std::string(".NEW.JEV-TMP.") + ext))) << ext;
  EXPECT_NE(run("check new").find("ok: 3000 records"), std::string::npos) << err();
}

TEST_F(JevdbNewDatabaseProgram, ATemporaryNameThatIsNotTheUsersOwnFileIsLeftAloneAndNamed) {
  const std::string dump = notes_dump(3);
  struct planted {
    const char* what;
    const char* name;
    std::string how;  // a shell command run in the folder
  } cases[] = {
      {"a symbolic link", ".NEW.JEV-TMP.DB", "ln -s elsewhere .NEW.JEV-TMP.DB"},
      {"a folder", ".NEW.JEV-TMP.IDX", "mkdir .NEW.JEV-TMP.IDX"},
      {"a file of two names", ".NEW.JEV-TMP.JNL", "echo x > other && ln other .NEW.JEV-TMP.JNL"},
  };
  for (const planted& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(std::system(("cd '" + dir.path + "' && " + c.how).c_str()), 0);
    run("load new", dump);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err().find(std::string(c.name) + " is there and is no temporary file of yours"), std::string::npos)
        << err();
    EXPECT_TRUE(exists(dir.at(c.name))) << "left alone";
    EXPECT_FALSE(exists(dir.at("NEW.DB")));
    ASSERT_EQ(std::system(("cd '" + dir.path + "' && rm -rf .NEW.JEV-TMP.* other").c_str()), 0);
  }
  // The user's own temporary file of a run that did not finish goes.
  write_host_file(dir.at(".NEW.JEV-TMP.IDX"), "half");
  run("load new", dump);
  EXPECT_EQ(status, 0) << err();
  EXPECT_NE(run("check new").find("ok: 3 records"), std::string::npos) << err();
}

TEST_F(JevdbNewDatabaseProgram, ANewDatabaseBeingMadeByAnotherRunIsNotTouched) {
  // Another load holds its temporary data file open with its lock.
  ASSERT_EQ((run("create .NEW.JEV-TMP.DB Item Title Note"), status), 0) << err();
  isam_db* other = isamopen(".NEW.JEV-TMP.DB", nullptr);
  ASSERT_NE(other, nullptr) << isamerr;
  const std::string before = read_host_file(dir.at(".NEW.JEV-TMP.DB"));
  run("load new", notes_dump(3));
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("being made by another process"), std::string::npos) << err();
  EXPECT_EQ(read_host_file(dir.at(".NEW.JEV-TMP.DB")), before);
  EXPECT_TRUE(exists(dir.at(".NEW.JEV-TMP.JNL"))) << "its journal is left too";
  isamclose(other);
  EXPECT_FALSE(exists(dir.at("NEW.DB")));
}

// The key of the record whose (single) key field is value, as the index
// stores it, and the record's address; length -1 when it is not found.
struct stored_key {
  uint8_t bytes[64] = {};
  int16_t length = -1;
  int32_t at = 0;
};
stored_key key_of(isam_db* db, isam_index* index, const char* value) {
  stored_key k;
  const char* key[] = {value, nullptr};
  int length = 0;
  if (isamfind(db, index, key) == 2 && cbtcurrent(isamhandle(index), &k.at) == 1 &&
      cbtkeylen(isamhandle(index), &length) == 1 && length < 64 &&
      cbtkey(isamhandle(index), k.bytes, sizeof k.bytes) == 1)
    k.length = static_cast<int16_t>(length);
  return k;
}

// A delete of 1003 lines whose last fails inside its unit (a record whose key
// another index lacks): the first 1000, a unit of their own, stay deleted;
// the group of the failing line is named and nothing of it is deleted.
TEST_F(JevdbNewDatabaseProgram, ADeleteWhoseUnitFailsNamesTheLinesNotDeleted) {
  ASSERT_EQ((run("create memo Title Note"), status), 0) << err();
  ASSERT_EQ((run("index memo Title Title"), status), 0) << err();
  ASSERT_EQ((run("index memo Note Note"), status), 0) << err();
  std::string records, keys;
  for (int i = 0; i < 1010; ++i) {
    records += "t" + std::to_string(1000 + i) + "\tn" + std::to_string(1000 + i) + "\n";
    if (i < 1005) keys += "t" + std::to_string(1000 + i) + "\n";
  }
  ASSERT_EQ((run("add memo Title", records), status), 0) << err();
  {
    // The Note key of line 1003's record goes.
    isam_db* db = isamopen("memo", nullptr);
    ASSERT_NE(db, nullptr);
    isam_index* note = isamindex(db, "Note");
    const stored_key k = key_of(db, note, "n2002");
    ASSERT_GE(k.length, 0);
    const isam_unit_checks_off damaging_on_purpose;
    ASSERT_EQ(isambegin(db), 1);
    ASSERT_EQ(cbtdelete(isamhandle(note), k.bytes, k.length, k.at), 1);
    ASSERT_EQ(isamend(db), 1);
    ASSERT_EQ(isamclose(db), 1);
  }
  run("delete memo Title", keys);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("jevdb: line 1003: "), std::string::npos) << err();
  EXPECT_NE(err().find("jevdb: lines 1001 to 1003 are not deleted"), std::string::npos) << err();
  const std::string left = run("list memo Title");
  EXPECT_EQ(status, 0) << err();
  for (int i = 0; i < 1010; ++i) {
    const std::string title = "t" + std::to_string(1000 + i) + "\t";
    const bool kept = left.find(title) != std::string::npos;
    // Lines 1 to 1000 deleted, 1001 to 1003 reported, the rest never read.
    EXPECT_EQ(kept, i >= 1000) << title;
  }
}

// A line whose delete fails before it changed anything (its key names freed
// space) is reported; the deletes before and after it in its group stand.
TEST_F(JevdbNewDatabaseProgram, ADeleteRefusedBeforeItChangedAnythingLeavesItsGroupWhole) {
  ASSERT_EQ((run("create memo Title Note"), status), 0) << err();
  ASSERT_EQ((run("index memo Title Title"), status), 0) << err();
  ASSERT_EQ((run("add memo Title", "a\tone\nb\ttwo\nc\tthree\nd\tfour\n"), status), 0) << err();
  {
    // b is deleted, and its key put back onto the space it freed.
    isam_db* db = isamopen("memo", nullptr);
    ASSERT_NE(db, nullptr);
    isam_index* title = isamindex(db, "Title");
    const stored_key k = key_of(db, title, "b");
    ASSERT_GE(k.length, 0);
    std::vector<char> buffer(32768);
    ASSERT_EQ(isamdelete(db, title, buffer.data()), 1);
    const isam_unit_checks_off damaging_on_purpose;
    ASSERT_EQ(isambegin(db), 1);
    ASSERT_EQ(cbtinsert(isamhandle(title), k.bytes, k.length, k.at, 0), 1);
    ASSERT_EQ(isamend(db), 1);
    ASSERT_EQ(isamclose(db), 1);
  }
  run("delete memo Title", "a\nb\nc\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("jevdb: line 2: "), std::string::npos) << err();
  EXPECT_EQ(err().find("not deleted"), std::string::npos) << err();
  // The records in file order (the Title index still holds b's key).
  const std::string left = run("list memo \"Physical Index\"");
  EXPECT_EQ(status, 0) << err();
  EXPECT_EQ(left, "d\tfour\n") << "a and c deleted";
}

using JevdbJournalNameProgram = jevdb_fixture;

// A writer working through symbolic links to the files in another folder
// leaves its journal beside the real data file: the real name finds it and
// rolls the unit back.
TEST_F(JevdbJournalNameProgram, AJournalThroughALinkLiesBesideTheRealFile) {
  ASSERT_EQ(::mkdir(dir.at("real").c_str(), 0700), 0);
  ASSERT_EQ((run("create real/memo Title Note"), status), 0) << err();
  ASSERT_EQ((run("index real/memo Title Title"), status), 0) << err();
  ASSERT_EQ((run("add real/memo Title", "apple\ta note\n"), status), 0) << err();
  ASSERT_EQ(::symlink("real/MEMO.DB", dir.at("LINK.DB").c_str()), 0);
  ASSERT_EQ(::symlink("real/MEMO.IDX", dir.at("LINK.IDX").c_str()), 0);
  const std::string before = read_host_file(dir.at("real/MEMO.DB")) + read_host_file(dir.at("real/MEMO.IDX"));
  isam_db* db = isamopen("link", nullptr);
  ASSERT_NE(db, nullptr) << isamerr;
  EXPECT_TRUE(exists(dir.at("real/MEMO.JNL")));
  EXPECT_FALSE(exists(dir.at("LINK.JNL")));
  // The unit's journal is written, its first range reaches the files, and
  // the process dies at the second.
  dos_fault_set(DOS_FAULT_WRITE, 4, true);
  const std::string note(300, 'n');
  const char* values[] = {"banana", note.c_str(), nullptr};
  EXPECT_EQ(isamadd(db, isamindex(db, "Title"), values), -1);
  isamclose(db);
  dos_fault_clear();
  ASSERT_TRUE(exists(dir.at("real/MEMO.JNL")));
  ASSERT_NE(read_host_file(dir.at("real/MEMO.DB")) + read_host_file(dir.at("real/MEMO.IDX")), before);
  db = isamopen("real\\memo", nullptr);
  ASSERT_NE(db, nullptr) << isamerr;
  EXPECT_EQ(isam_rolled_back, 1);
  isamclose(db);
  EXPECT_EQ(read_host_file(dir.at("real/MEMO.DB")) + read_host_file(dir.at("real/MEMO.IDX")), before);
  EXPECT_FALSE(exists(dir.at("real/MEMO.JNL")));
}

// A journal that cannot be read (here: one its owner may not read) is kept
// and named: a writer refuses the database, check reports it.
TEST_F(JevdbJournalNameProgram, AJournalThatCannotBeReadIsKeptAndNamed) {
  ASSERT_EQ((run("create memo Title Note"), status), 0) << err();
  write_host_file(dir.at("MEMO.JNL"), std::string("JEVJNL03") + std::string(100, '\0'));
  ASSERT_EQ(::chmod(dir.at("MEMO.JNL").c_str(), 0), 0);
  // Root reads any file: the database and its journal become another
  // user's, who runs jevdb.
  std::string as_user;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
    for (const char* f : {"MEMO.DB", "MEMO.IDX", "MEMO.JNL"}) ASSERT_EQ(::chown(dir.at(f).c_str(), 65534, 65534), 0);
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const auto jevdb = [&](const std::string& args) {
    const std::string cmd = "cd '" + dir.path + "' && " + as_user + JEV_BINARY_DIR "/jevdb " + args +
                            " < /dev/null > out.txt 2> err.txt";
    const int rc = std::system(cmd.c_str());
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return read_host_file(dir.at("out.txt"));
  };
  jevdb("add memo Title");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err(), "MEMO.JNL: cannot be read\n");
  const std::string checked = jevdb("check memo");
  EXPECT_EQ(status, 1) << err();
  EXPECT_NE(checked.find("MEMO.JNL: cannot be read (kept, not applied"), std::string::npos) << checked;
  EXPECT_TRUE(exists(dir.at("MEMO.JNL"))) << "kept";
  // Readable, the same journal is a damaged one, which check reports.
  ASSERT_EQ(::chmod(dir.at("MEMO.JNL").c_str(), 0600), 0);
  const std::string damaged = jevdb("check memo");
  EXPECT_EQ(status, 1);
  EXPECT_NE(damaged.find("MEMO.JNL: damaged (kept, not applied"), std::string::npos) << damaged;
  EXPECT_TRUE(exists(dir.at("MEMO.JNL"))) << "kept";
  ::chmod(dir.path.c_str(), 0700);
}

}  // namespace
