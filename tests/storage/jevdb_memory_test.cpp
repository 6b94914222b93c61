// jevdb check, stat and salvage on files of any length: a data file of many
// gigabytes (sparse: no disk is used for its zeros) and an index header
// that claims 2^31 blocks are walked under an address-space limit of 1 GB
// and give their faults, never a signal; the memory of a check grows with
// the index, not with the data file; memory that runs out is a message.
//
// Under the sanitizers the address space cannot be limited (their shadow
// memory takes terabytes of it): there the peak resident memory of each run
// is held to the same bound instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/isam/isam_internal.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace {

constexpr long long GB = 1LL << 30;

struct child_run {
  bool exited = false;
  int status = -1;       // the exit status when exited
  int signal = 0;        // the signal that ended it otherwise
  long max_rss_kb = 0;   // its peak resident memory
  std::string out, err;
};

enum limit_kind { ADDRESS_SPACE, DATA };

// Runs the built jevdb in folder with args, under a limit of limit_bytes on
// its address space (not under the sanitizers) or on its data segment.
child_run run_jevdb(const std::string& folder, const std::vector<std::string>& args, long long limit_bytes,
                    limit_kind kind = ADDRESS_SPACE, const std::string& input = "/dev/null") {
  const std::string out = folder + "/out.txt", err = folder + "/err.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open(input.c_str(), O_RDONLY);
    if (o < 0 || e < 0 || in < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(121);
    if (!SANITIZED) {
      rlimit r{static_cast<rlim_t>(limit_bytes), static_cast<rlim_t>(limit_bytes)};
      if (setrlimit(kind == ADDRESS_SPACE ? RLIMIT_AS : RLIMIT_DATA, &r) != 0) _exit(122);
    } else {
      // Freed memory the sanitizer keeps back would count as the program's.
      std::string o = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
      setenv("ASAN_OPTIONS", (o + (o.empty() ? "" : ":") + "quarantine_size_mb=8").c_str(), 1);
    }
    std::vector<char*> argv;
    std::string program = JEV_BINARY_DIR "/jevdb";
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(123);
  }
  child_run r;
  int st = 0;
  rusage use{};
  if (pid < 0 || wait4(pid, &st, 0, &use) != pid) return r;
  r.exited = WIFEXITED(st);
  r.status = r.exited ? WEXITSTATUS(st) : -1;
  r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  r.max_rss_kb = use.ru_maxrss;
  r.out = read_host_file(out);
  r.err = read_host_file(err);
  return r;
}

std::string describe(const child_run& r) {
  return "status " + std::to_string(r.status) + ", signal " + std::to_string(r.signal) + ", " +
         std::to_string(r.max_rss_kb) + " KB; out: " + r.out.substr(0, 300) + "; err: " + r.err.substr(0, 300);
}

const char* const FIELDS[] = {"Key", "Value", nullptr};
const char* const KEY[] = {"Key", nullptr};

struct memory_fixture : ::testing::Test {
  temp_drive drive;
  char buffer[32767];

  void TearDown() override { isamexit(); }

  // The database C:\BIG with n records of a key and a value of value_size
  // bytes, made in units of 100 records by a child process, so that this
  // one stays small: a child forked from it starts with its resident memory.
  void make_database(int n, size_t value_size) {
    pid_t pid = fork();
    if (pid == 0) _exit(fill_database(n, value_size) ? 0 : 1);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the database could not be made";
  }
  bool fill_database(int n, size_t value_size) {
    isam_db* db = isamcreate("C:\\BIG", 512, FIELDS, nullptr);
    if (db == nullptr || isamcreateindex(db, "Key", KEY, buffer, nullptr) != 1) return false;
    std::string value(value_size, 'v');
    for (int i = 0; i < n; ++i) {
      if (i % 100 == 0) isambegin(db);
      char key[16];
      std::snprintf(key, sizeof key, "k%07d", i);
      value[0] = static_cast<char>('a' + i % 26);
      const char* v[] = {key, value.c_str()};
      if (isamadd(db, nullptr, v) != 1) return false;
      if ((i % 100 == 99 || i + 1 == n) && isamend(db) != 1) return false;
    }
    return isamclose(db) == 1;
  }
};

using JevdbMemoryProgram = memory_fixture;

TEST_F(JevdbMemoryProgram, SparseDataFilesOfManyGigabytesAreCheckedAndSalvagedUnderALimit) {
  constexpr int RECORDS = 3000;
  make_database(RECORDS, 40);
  const std::string data = read_host_file(drive.at("BIG.DB")), index = read_host_file(drive.at("BIG.IDX"));
  const long long records_start = 4 + 10;  // the field header: "Key\0Value\0"
  const std::string records = data.substr(static_cast<size_t>(records_start));
  struct shape {
    const char* what;
    long long size;
    bool copy_at_end;  // the records once more in the last bytes of the file
  } shapes[] = {
      {"3 GB of zeros after the database", 3 * GB, false},
      {"3 GB: the records again at the end", 3 * GB, true},
      {"100 GB of zeros after the database", 100 * GB, false},
      {"100 GB: the records again at the end", 100 * GB, true},
  };
  for (const shape& s : shapes) {
    SCOPED_TRACE(s.what);
    std::remove(drive.at("NEW.DB").c_str());
    std::remove(drive.at("NEW.IDX").c_str());
    write_host_file(drive.at("BIG.DB"), data);
    write_host_file(drive.at("BIG.IDX"), index);
    const int fd = open(drive.at("BIG.DB").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, s.size), 0);
    if (s.copy_at_end) {
      const off_t at = static_cast<off_t>(s.size) - static_cast<off_t>(records.size());
      ASSERT_EQ(pwrite(fd, records.data(), records.size(), at), static_cast<ssize_t>(records.size()));
    }
    close(fd);
    const std::string zero_word = "data file at " + std::to_string(data.size()) + ": a zero length word\n";

    child_run check = run_jevdb(drive.path, {"check", "big"}, GB);
    ASSERT_TRUE(check.exited) << describe(check);
    EXPECT_EQ(check.status, 1) << describe(check);
    EXPECT_EQ(check.out, zero_word) << describe(check);

    child_run stat = run_jevdb(drive.path, {"stat", "big"}, GB);
    ASSERT_TRUE(stat.exited) << describe(stat);
    EXPECT_EQ(stat.status, 1) << describe(stat);
    EXPECT_NE(stat.out.find("records      " + std::to_string(RECORDS) + "\n"), std::string::npos) << describe(stat);
    EXPECT_NE(stat.out.find("fault: " + zero_word), std::string::npos) << describe(stat);

    child_run salvage = run_jevdb(drive.path, {"salvage", "big", "new"}, GB);
    ASSERT_TRUE(salvage.exited) << describe(salvage);
    ASSERT_EQ(salvage.status, 0) << describe(salvage);
    // The copy at the end is read (each of its records found past the
    // zeros) and left out: no key names a record there.
    const int back = RECORDS;
    const long long skipped = s.size - static_cast<long long>(data.size());
    EXPECT_EQ(salvage.out, "salvage: " + std::to_string(back) + " records recovered, " + std::to_string(skipped) +
                               " bytes skipped, 0 deleted records skipped, " +
                               std::to_string(s.copy_at_end ? RECORDS : 0) +
                               " doubtful records left out; the indexes as in the index file\n")
        << describe(salvage);
    child_run fresh = run_jevdb(drive.path, {"check", "new"}, GB);
    EXPECT_EQ(fresh.status, 0) << describe(fresh);
    EXPECT_EQ(fresh.out, "ok: " + std::to_string(back) + " records, 0 free chunks\n") << describe(fresh);
    for (const child_run* r : {&check, &stat, &salvage, &fresh})
      EXPECT_LT(r->max_rss_kb, 64 * 1024) << describe(*r);
  }
}

// The index header's last block (a count the header alone gives) sizes no
// table: a header that claims more blocks than the file holds is damage that
// the check names, and every command gets through it under the limit.
TEST_F(JevdbMemoryProgram, AnIndexHeaderClaimingMoreBlocksThanTheFileHoldsIsDamage) {
  make_database(300, 20);
  const std::string data = read_host_file(drive.at("BIG.DB")), index = read_host_file(drive.at("BIG.IDX"));
  const long blocks = static_cast<long>(index.size() / 512);
  for (int32_t claimed : {INT32_MAX, static_cast<int32_t>(blocks + 100000), static_cast<int32_t>(blocks)}) {
    SCOPED_TRACE("last block " + std::to_string(claimed));
    std::string idx = index;
    for (int i = 0; i < 4; ++i) idx[6 + static_cast<size_t>(i)] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
    uint16_t x = 0;
    for (int i = 0; i < 12; ++i)
      x ^= static_cast<uint16_t>(static_cast<uint8_t>(idx[2 * static_cast<size_t>(i)]) |
                                 (static_cast<uint8_t>(idx[2 * static_cast<size_t>(i) + 1]) << 8));
    idx[24] = static_cast<char>(x & 0xFF);
    idx[25] = static_cast<char>(x >> 8);
    write_host_file(drive.at("BIG.DB"), data);
    write_host_file(drive.at("BIG.IDX"), idx);
    std::remove(drive.at("NEW.DB").c_str());
    std::remove(drive.at("NEW.IDX").c_str());

    child_run check = run_jevdb(drive.path, {"check", "big"}, GB);
    ASSERT_TRUE(check.exited) << describe(check);
    EXPECT_EQ(check.status, 1) << describe(check);
    // The first block past the file's own is in neither the tree nor the
    // free chain.
    EXPECT_EQ(check.out, "index file: block " + std::to_string(blocks) + ": block neither in the tree nor on the free chain\n")
        << describe(check);
    child_run stat = run_jevdb(drive.path, {"stat", "big"}, GB);
    ASSERT_TRUE(stat.exited) << describe(stat);
    EXPECT_EQ(stat.status, 1) << describe(stat);
    EXPECT_NE(stat.out.find("blocks       " + std::to_string(static_cast<long>(claimed) + 1) + "\n"), std::string::npos)
        << describe(stat);
    child_run list = run_jevdb(drive.path, {"list", "big", "Key"}, GB);
    ASSERT_TRUE(list.exited) << describe(list);
    EXPECT_EQ(list.status, 0) << describe(list);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 300) << describe(list);
    child_run salvage = run_jevdb(drive.path, {"salvage", "big", "new"}, GB);
    ASSERT_TRUE(salvage.exited) << describe(salvage);
    EXPECT_EQ(salvage.status, 0) << describe(salvage);
    EXPECT_EQ(salvage.out.rfind("salvage: 300 records recovered, 0 bytes skipped", 0), 0u) << describe(salvage);
    for (const child_run* r : {&check, &stat, &list, &salvage}) EXPECT_LT(r->max_rss_kb, 64 * 1024) << describe(*r);
  }
}

// A database of over 200 MB: the check and the salvage read it through their
// window; what they keep grows with the index (7000 keys here), so their peak
// memory stays far below the data file's size (measured: about 6 MB for the
// check and 17 MB for the salvage in the release build, 24 MB and 43 MB under
// the sanitizers; reading the whole file took over 400 MB).
TEST_F(JevdbMemoryProgram, PeakMemoryOfTheCheckOfA200MegabyteDatabaseIsThatOfItsIndex) {
  make_database(7000, 30000);
  ASSERT_GT(std::filesystem::file_size(drive.at("BIG.DB")), 200u << 20);
  child_run check = run_jevdb(drive.path, {"check", "big"}, GB);
  ASSERT_TRUE(check.exited) << describe(check);
  EXPECT_EQ(check.status, 0) << describe(check);
  EXPECT_EQ(check.out, "ok: 7000 records, 0 free chunks\n") << describe(check);
  EXPECT_LT(check.max_rss_kb, 64 * 1024) << describe(check);
  child_run stat = run_jevdb(drive.path, {"stat", "big"}, GB);
  EXPECT_EQ(stat.status, 0) << describe(stat);
  EXPECT_LT(stat.max_rss_kb, 64 * 1024) << describe(stat);
  child_run salvage = run_jevdb(drive.path, {"salvage", "big", "new"}, GB);
  EXPECT_EQ(salvage.status, 0) << describe(salvage);
  EXPECT_LT(salvage.max_rss_kb, 96 * 1024) << describe(salvage);
  EXPECT_EQ(read_host_file(drive.at("NEW.DB")), read_host_file(drive.at("BIG.DB")));
}

// Memory that runs out is a message and status 1 wherever it runs out: a
// check, a stat, a salvage and an add under ever smaller data limits end
// with their normal result or "out of memory" (or a failed open), never a
// signal, and the database stays sound (an add keeps its completed units).
TEST_F(JevdbMemoryProgram, MemoryThatRunsOutIsAMessageNeverASignal) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers' allocator reports a failed allocation itself";
#ifdef JEV_CHECK_UNITS
  GTEST_SKIP() << "the checking build (make debug) walks the database twice for each of the add's and the salvage's "
                  "100,000 units (hours), and its checker's allocations decide where memory runs out";
#endif
  make_database(100000, 10);
  std::string lines;
  for (int i = 0; i < 100000; ++i) lines += "m" + std::to_string(1000000 + i) + "\tmore\n";
  write_host_file(drive.at("more.txt"), lines);
  int out_of_memory = 0;
  for (const char* command : {"check", "stat", "salvage", "add"}) {
    for (long long limit = 64LL << 20; limit >= (1LL << 20); limit /= 2) {
      SCOPED_TRACE(std::string(command) + " under " + std::to_string(limit >> 20) + " MB");
      std::remove(drive.at("NEW.DB").c_str());
      std::remove(drive.at("NEW.IDX").c_str());
      std::vector<std::string> args = {command, "big"};
      if (std::strcmp(command, "salvage") == 0) args.push_back("new");
      if (std::strcmp(command, "add") == 0) args.push_back("Key");
      child_run r = run_jevdb(drive.path, args, limit, DATA, drive.at("more.txt"));
      ASSERT_TRUE(r.exited) << describe(r);
      child_run sound = run_jevdb(drive.path, {"check", "big"}, GB);
      EXPECT_EQ(sound.status, 0) << describe(sound);
      if (r.status == 0) {
        EXPECT_EQ(r.err, "") << describe(r);
        continue;
      }
      EXPECT_EQ(r.status, 1) << describe(r);
      if (r.err.find("jevdb: out of memory\n") != std::string::npos) {
        ++out_of_memory;
        // A salvage cut short leaves no part of NEW.
        EXPECT_FALSE(read_host_file(drive.at("NEW.DB")).size() > 0 && r.status != 0) << describe(r);
      } else {
        EXPECT_NE(r.err.find("jevdb: "), std::string::npos) << describe(r);
      }
    }
  }
  EXPECT_GT(out_of_memory, 0);
}

}  // namespace
