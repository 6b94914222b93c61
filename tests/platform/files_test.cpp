// Binary files on DOS paths: exact transfers, the kept position, fault
// injection, the critical-error hook for a drive without media, and the
// blocks a descriptor remembers.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

TEST(Files, CreateWriteSeekReadExactly) {
  temp_drive drive;
  int fd = dos_create("C:\\DATA.BIN");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dos_write_exact(fd, "abcdef", 6), 1);
  EXPECT_EQ(dos_seek(fd, 0, DOS_SEEK_CUR), 6);
  EXPECT_EQ(dos_seek(fd, 2, DOS_SEEK_SET), 2);
  char buf[8] = {};
  ASSERT_EQ(dos_read_exact(fd, buf, 3), 1);
  EXPECT_STREQ(buf, "cde");
  EXPECT_EQ(dos_seek(fd, 0, DOS_SEEK_CUR), 5);
  EXPECT_EQ(dos_read_exact(fd, buf, 2), -1) << "a short read is a failure";
  EXPECT_EQ(dos_seek(fd, -1, DOS_SEEK_END), 5);
  EXPECT_EQ(dos_seek(fd, -10, DOS_SEEK_SET), -1);
  EXPECT_EQ(dos_file_length(fd), 6);
  ASSERT_EQ(dos_close(fd), 1);
  EXPECT_EQ(dos_close(fd), -1);
  EXPECT_EQ(read_host_file(drive.at("DATA.BIN")), "abcdef");
}

TEST(Files, CreateEmptiesAnExistingFileAndDeleteRemovesIt) {
  temp_drive drive;
  write_host_file(drive.at("old.db"), "previous");
  int fd = dos_create("C:\\OLD.DB");  // matches old.db
  ASSERT_GE(fd, 0);
  EXPECT_EQ(dos_file_length(fd), 0);
  dos_close(fd);
  EXPECT_TRUE(dos_file_exists("OLD.DB"));
  EXPECT_EQ(dos_delete("C:\\OLD.DB"), 1);
  EXPECT_FALSE(dos_file_exists("OLD.DB"));
  EXPECT_EQ(dos_delete("C:\\OLD.DB"), -1);
  EXPECT_EQ(dos_error, DOS_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(dos_open("C:\\OLD.DB", DOS_READ), -1);
}

TEST(Files, NthOperationFailsOnceOrFromThenOn) {
  temp_drive drive;
  int fd = dos_create("C:\\F");
  ASSERT_GE(fd, 0);
  dos_fault_set(DOS_FAULT_WRITE, 2);
  EXPECT_EQ(dos_write_exact(fd, "a", 1), 1);
  EXPECT_EQ(dos_write_exact(fd, "b", 1), -1);
  EXPECT_EQ(dos_write_exact(fd, "c", 1), 1) << "a one-time fault passes";
  EXPECT_EQ(dos_fault_hits(), 1);

  dos_fault_set(DOS_FAULT_READ | DOS_FAULT_SEEK, 1, true);
  char ch;
  EXPECT_EQ(dos_seek(fd, 0, DOS_SEEK_SET), -1);
  EXPECT_EQ(dos_read_exact(fd, &ch, 1), -1);
  EXPECT_EQ(dos_write_exact(fd, "d", 1), 1) << "writes are not counted";
  EXPECT_EQ(dos_fault_hits(), 2);
  dos_fault_clear();
  EXPECT_EQ(dos_seek(fd, 0, DOS_SEEK_SET), 0);
  ASSERT_EQ(dos_read_exact(fd, &ch, 1), 1);
  EXPECT_EQ(ch, 'a');
  dos_close(fd);
  EXPECT_EQ(read_host_file(drive.at("F")), "acd");
}

int g_prompts = 0;
int retry_twice_then_ignore(int drive, int error) {
  EXPECT_EQ(drive, 0);
  EXPECT_EQ(error, DOS_ERR_NOT_READY);
  return ++g_prompts < 3 ? 1 : 0;
}

TEST(Files, DriveWithoutMediaAsksTheCriticalErrorHandler) {
  temp_dir t;
  std::string table = "A=" + t.at("floppy") + ";C=" + t.path;
  ASSERT_EQ(drives_configure(table.c_str()), 1);
  dos_set_critical_handler(retry_twice_then_ignore);
  g_prompts = 0;
  EXPECT_EQ(dos_open("A:\\X.DB", DOS_READ), -1);
  EXPECT_EQ(dos_error, DOS_ERR_NOT_READY);
  EXPECT_EQ(g_prompts, 3);
  dos_set_critical_handler(nullptr);
  EXPECT_EQ(dos_create("A:\\X.DB"), -1);
  EXPECT_EQ(g_prompts, 3) << "no handler: the operation just fails";
  drives_configure(nullptr);
}

}  // namespace

namespace {

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool is_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(Files, AReplacedFileIsTheOldOrTheNewOneWhole) {
  temp_drive drive;
  write_host_file(drive.at("DEF"), "old\r\n");
  ::chmod(drive.at("DEF").c_str(), 0640);
  ASSERT_EQ(dos_replace_file("def", "new text\r\n", 10), 1);
  EXPECT_EQ(read_host_file(drive.at("DEF")), "new text\r\n");
  EXPECT_EQ(mode_of(drive.at("DEF")), 0640u) << "the file keeps its mode";

  // A link is followed: the file it names is replaced, the link stays.
  ASSERT_EQ(::mkdir(drive.at("real").c_str(), 0700), 0);
  write_host_file(drive.at("real/DEF2"), "linked\r\n");
  ASSERT_EQ(::symlink("real/DEF2", drive.at("DEF2").c_str()), 0);
  ASSERT_EQ(dos_replace_file("DEF2", "through\r\n", 9), 1);
  EXPECT_TRUE(is_link(drive.at("DEF2")));
  EXPECT_EQ(read_host_file(drive.at("real/DEF2")), "through\r\n");

  // A failed write leaves the old file and no temporary file behind.
  dos_fault_set(DOS_FAULT_WRITE, 1);
  EXPECT_EQ(dos_replace_file("DEF", "lost", 4), -1);
  dos_fault_clear();
  EXPECT_EQ(read_host_file(drive.at("DEF")), "new text\r\n");
  ASSERT_EQ(dos_replace_file("NEW", "made", 4), 1) << "a missing file is created";
  EXPECT_EQ(read_host_file(drive.at("NEW")), "made");
  const mode_t mask = ::umask(022);
  ASSERT_EQ(dos_replace_file("NEW2", "made", 4), 1);
  ::umask(mask);
  EXPECT_EQ(mode_of(drive.at("NEW2")), 0644u) << "a new file is made as a plain create makes it, not private";
  std::string listing;
  if (DIR* d = ::opendir(drive.path.c_str())) {
    while (dirent* e = ::readdir(d)) listing += std::string(e->d_name) + " ";
    ::closedir(d);
  }
  EXPECT_EQ(listing.find(".jev-"), std::string::npos) << listing;
}

TEST(Files, ARenameToAFreeNameNeverReplacesWhatTookIt) {
  temp_drive drive;
  write_host_file(drive.at("FROM"), "mine");
  struct taken {
    const char* what;
    const char* how;  // what is put at TO
  } cases[] = {{"a file", "file"}, {"a symbolic link", "link"}, {"a dangling link", "dangling"}};
  for (const taken& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string how = c.how;
    if (how == "file") write_host_file(drive.at("TO"), "theirs");
    else ASSERT_EQ(::symlink(how == "link" ? "FROM" : "nowhere", drive.at("TO").c_str()), 0);
    EXPECT_EQ(dos_rename_new("from", "TO"), -1);
    EXPECT_EQ(dos_error, DOS_ERR_FILE_EXISTS);
    EXPECT_EQ(read_host_file(drive.at("FROM")), "mine");
    EXPECT_EQ(how == "file", !is_link(drive.at("TO")));
    if (how == "file") {
      EXPECT_EQ(read_host_file(drive.at("TO")), "theirs");
    }
    ASSERT_EQ(::unlink(drive.at("TO").c_str()), 0);
  }
  ASSERT_EQ(dos_rename_new("from", "TO"), 1);
  EXPECT_EQ(read_host_file(drive.at("TO")), "mine");
  EXPECT_FALSE(dos_file_exists("from"));
}

}  // namespace

namespace {

// Block knowledge: a descriptor told to remember blocks serves reads of the
// whole aligned blocks it read or wrote from memory, keeps no more of them
// than its bound (the oldest given up first), keeps them up to date with its
// own writes, and forgets them all when a write fails or the file is cut.
constexpr size_t K = 64;  // the block size remembered

// n blocks of K bytes, block i filled with first + i.
std::string lettered(int n, char first) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string(K, static_cast<char>(first + i));
  return s;
}

// Reads up to n bytes through the position (dos_read), which learns a range
// it read whole.
std::string read_at(int fd, int64_t offset, size_t n) {
  std::string buf(n, '\0');
  if (dos_seek(fd, offset, DOS_SEEK_SET) != offset) return "<seek failed>";
  const long r = dos_read(fd, buf.data(), n);
  if (r < 0) return "<read failed>";
  buf.resize(static_cast<size_t>(r));
  return buf;
}

// Reads exactly n bytes at an offset (dos_pread_exact).
std::string pread_at(int fd, int64_t offset, size_t n) {
  std::string buf(n, '\0');
  return dos_pread_exact(fd, offset, buf.data(), n) == 1 ? buf : "<read failed>";
}

TEST(FilesBlocks, ReadsAndWritesAgreeWithAModelOfTheFile) {
  temp_drive drive;
  int fd = dos_create("C:\\M.IDX");
  ASSERT_GE(fd, 0);
  // Four blocks of a file of a dozen: blocks are given up all the time.
  dos_remember_blocks(fd, K, 4 * K);
  constexpr size_t SPAN = 12 * K;  // writes begin below it, so blocks come back
  std::string model;
  std::mt19937 rng(11);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int step = 0; step < 4000; ++step) {
    const bool aligned = pick(2) == 0;
    const unsigned dice = rng() % 100;
    if (dice < 40) {
      // A write, aligned blocks or any range, possibly past the end (a hole
      // reads as zeros); one in eight fails, some after writing half.
      const size_t offset = aligned ? pick(SPAN / K) * K : pick(std::min(model.size() + 70, SPAN));
      const size_t n = aligned ? (1 + pick(3)) * K : 1 + pick(200);
      std::string bytes(n, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      const bool fails = pick(8) == 0, half = fails && pick(2) == 0;
      if (fails) dos_fault_set(DOS_FAULT_WRITE | (half ? DOS_FAULT_SHORT : 0), 1);
      int r;
      if (pick(3) == 0) {
        ASSERT_EQ(dos_seek(fd, static_cast<int64_t>(offset), DOS_SEEK_SET), static_cast<int64_t>(offset));
        r = dos_write_exact(fd, bytes.data(), n);
      } else {
        r = dos_pwrite_exact(fd, static_cast<int64_t>(offset), bytes.data(), n);
      }
      dos_fault_clear();
      ASSERT_EQ(r, fails ? -1 : 1) << "step " << step;
      const size_t written = !fails ? n : half && n > 1 ? n / 2 : 0;
      if (written > 0) {
        if (model.size() < offset + written) model.resize(std::max(model.size(), offset + written), '\0');
        model.replace(offset, written, bytes, 0, written);
      }
    } else if (dice < 99) {
      const size_t offset = aligned ? pick(model.size() / K + 2) * K : pick(model.size() + 10);
      const size_t n = aligned ? (1 + pick(2)) * K : 1 + pick(200);
      if (dice < 70) {
        const std::string want = offset + n <= model.size() ? model.substr(offset, n) : "<read failed>";
        ASSERT_EQ(pread_at(fd, static_cast<int64_t>(offset), n), want)
            << "step " << step << ": " << n << " bytes at " << offset;
      } else {
        const std::string want = offset < model.size() ? model.substr(offset, n) : "";
        ASSERT_EQ(read_at(fd, static_cast<int64_t>(offset), n), want)
            << "step " << step << ": up to " << n << " bytes at " << offset;
      }
    } else {
      const size_t length = pick(model.size() + K);
      ASSERT_EQ(dos_truncate(fd, static_cast<int64_t>(length)), 1);
      model.resize(length, '\0');
    }
    ASSERT_EQ(dos_file_length(fd), static_cast<int64_t>(model.size())) << "step " << step;
  }
  dos_close(fd);
  EXPECT_EQ(read_host_file(drive.at("M.IDX")), model);
}

TEST(FilesBlocks, KnownBlocksAreReadFromMemoryAndTheOldestIsGivenUpFirst) {
  temp_drive drive;
  const std::string path = drive.at("B.IDX");
  write_host_file(path, lettered(8, 'a'));
  int fd = dos_open("C:\\B.IDX", DOS_READ_WRITE);
  ASSERT_GE(fd, 0);
  dos_remember_blocks(fd, K, 4 * K);
  // Blocks 0 to 2 learned by reading them, block 3 by writing it whole.
  for (int b = 0; b < 3; ++b) ASSERT_EQ(read_at(fd, b * K, K), std::string(K, static_cast<char>('a' + b)));
  ASSERT_EQ(dos_pwrite_exact(fd, 3 * K, std::string(K, 'w').data(), K), 1);

  // Behind the layer's back every block changes; the known ones are read
  // from memory, whole or in part.
  write_host_file(path, lettered(8, 'A'));
  EXPECT_EQ(pread_at(fd, 0, K), std::string(K, 'a'));
  EXPECT_EQ(read_at(fd, K + 10, 2 * K), std::string(K - 10, 'b') + std::string(K, 'c') + std::string(10, 'w'));
  EXPECT_EQ(pread_at(fd, 3 * K, K), std::string(K, 'w'));
  // A fifth block read (the host's bytes) takes the place of the oldest.
  EXPECT_EQ(read_at(fd, 4 * K, K), std::string(K, 'E'));
  EXPECT_EQ(pread_at(fd, 0, K), std::string(K, 'A')) << "given up: read from the file";
  EXPECT_EQ(pread_at(fd, K, 2 * K), std::string(K, 'b') + std::string(K, 'c')) << "still known";
  EXPECT_EQ(pread_at(fd, 3 * K, K), std::string(K, 'w')) << "still known";

  // A write of part of a known block brings it up to date; a write of part
  // of a block not known teaches nothing.
  ASSERT_EQ(dos_pwrite_exact(fd, K + 5, "12345", 5), 1);
  ASSERT_EQ(dos_pwrite_exact(fd, 6 * K + 5, "67890", 5), 1);
  write_host_file(path, lettered(8, 'p'));
  EXPECT_EQ(pread_at(fd, K, K), std::string(5, 'b') + "12345" + std::string(K - 10, 'b'));
  EXPECT_EQ(pread_at(fd, 6 * K, K), std::string(K, 'p' + 6));
  dos_close(fd);
}

// Learning a file at once: its whole blocks, up to the bound, are known
// (later host changes do not show through them); a block cut short at the
// end and the blocks beyond the bound are not, and are read from the file.
// Blocks read one by one before it (-1: none) change nothing of that.
TEST(FilesBlocks, LearningAFileAtOnceKnowsItsWholeBlocksUpToTheBound) {
  temp_drive drive;
  const std::string path = drive.at("L.IDX");
  struct learn_case {
    int blocks_bound;
    int blocks_known;
    int read_before;
  } cases[] = {{8, 6, -1}, {4, 4, -1}, {8, 6, 2}, {4, 4, 5}, {4, 4, 1}};
  for (const learn_case& c : cases) {
    SCOPED_TRACE(c.read_before);
    write_host_file(path, lettered(6, 'a') + "tail");
    int fd = dos_open("C:\\L.IDX", DOS_READ_WRITE);
    ASSERT_GE(fd, 0);
    dos_remember_blocks(fd, K, static_cast<size_t>(c.blocks_bound) * K);
    if (c.read_before >= 0) {
      // As the pool reads a block: a read at the position, which learns it.
      std::string block(K, '\0');
      ASSERT_EQ(dos_seek(fd, c.read_before * K, DOS_SEEK_SET), c.read_before * K);
      ASSERT_EQ(dos_read_exact(fd, block.data(), K), 1);
      EXPECT_EQ(block, std::string(K, static_cast<char>('a' + c.read_before)));
    }
    dos_learn_blocks(fd);
    write_host_file(path, lettered(6, 'A') + "TAIL");
    for (int b = 0; b < 6; ++b) {
      const char expect = static_cast<char>((b < c.blocks_known ? 'a' : 'A') + b);
      EXPECT_EQ(pread_at(fd, b * K, K), std::string(K, expect)) << "bound " << c.blocks_bound << ", block " << b;
    }
    EXPECT_EQ(pread_at(fd, 6 * K, 4), "TAIL") << "the part block at the end is read from the file";
    // Learned again with every block it can hold known: nothing is read,
    // the changed file does not show.
    dos_learn_blocks(fd);
    for (int b = 0; b < c.blocks_known; ++b)
      EXPECT_EQ(pread_at(fd, b * K, K), std::string(K, static_cast<char>('a' + b))) << "again, block " << b;
    dos_close(fd);
  }
}

TEST(FilesBlocks, AFailedWriteOrATruncationForgetsEveryBlock) {
  temp_drive drive;
  const std::string path = drive.at("F.IDX");
  struct forget_case {
    const char* name;
    int (*act)(int fd);
    int result;
  } cases[] = {
      {"a failed write",
       [](int fd) {
         dos_fault_set(DOS_FAULT_WRITE, 1);
         return dos_pwrite_exact(fd, 2 * K, std::string(K, 'x').data(), K);
       },
       -1},
      {"a failed write that wrote half of its bytes",
       [](int fd) {
         dos_fault_set(DOS_FAULT_WRITE | DOS_FAULT_SHORT, 1);
         return dos_pwrite_exact(fd, 2 * K + 3, "xxxxxx", 6);
       },
       -1},
      {"a failed write at the position",
       [](int fd) {
         dos_fault_set(DOS_FAULT_WRITE, 1);
         dos_seek(fd, K, DOS_SEEK_SET);
         return dos_write_exact(fd, "x", 1);
       },
       -1},
      {"a truncation to the same length", [](int fd) { return dos_truncate(fd, 4 * K); }, 1},
  };
  for (const forget_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_host_file(path, lettered(4, 'a'));
    int fd = dos_open("C:\\F.IDX", DOS_READ_WRITE);
    ASSERT_GE(fd, 0);
    dos_remember_blocks(fd, K, 8 * K);
    ASSERT_EQ(read_at(fd, 0, 4 * K), lettered(4, 'a'));
    EXPECT_EQ(c.act(fd), c.result);
    dos_fault_clear();
    write_host_file(path, lettered(4, 'A'));
    for (int b = 0; b < 4; ++b)
      EXPECT_EQ(pread_at(fd, b * K, K), std::string(K, static_cast<char>('A' + b))) << "block " << b;
    // What is read from now on is known again.
    ASSERT_EQ(read_at(fd, 0, K), std::string(K, 'A'));
    write_host_file(path, lettered(4, 'q'));
    EXPECT_EQ(pread_at(fd, 0, K), std::string(K, 'A'));
    dos_close(fd);
  }
}

}  // namespace
