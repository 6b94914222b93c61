// Block buffer pool: reuse order, pins, write-back and its failures, errors,
// and the count of dirty buffers a flush relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "storage/pool/pool_internal.h"  // buffers, recency list and counts, probed
#include "support/temp_dir.h"

namespace {

constexpr int B = 512;

// A file of n blocks of B bytes; block i is filled with byte 'A' + i, except
// that the first two bytes hold the block size.
std::string blocks_file(int n, int block_size = B) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string(block_size, static_cast<char>('A' + i));
  s[0] = static_cast<char>(block_size & 0xFF);
  s[1] = static_cast<char>(block_size >> 8);
  return s;
}

struct pool_fixture : ::testing::Test {
  temp_drive drive;
  buffer_pool* pool = nullptr;
  pool_file* file = nullptr;

  void open(int buffers, int blocks = 8) {
    write_host_file(drive.at("T.IDX"), blocks_file(blocks));
    pool = pool_create(B, buffers);
    ASSERT_NE(pool, nullptr);
    file = pool_register_file("C:\\T.IDX", pool);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->block_size, B);
  }
  void TearDown() override {
    dos_fault_clear();
    if (file) pool_close_file(file);
    if (pool) pool_destroy(pool);
  }
  pool_buffer* buf(uint8_t* data) { return pool_buffer_of(pool, data); }
  // Block numbers held by the buffers, from the least recently used end.
  std::string recency() {
    std::string s;
    for (pool_buffer* b = pool->lru; b; b = b->next) s += b->block < 0 ? '.' : static_cast<char>('0' + b->block);
    return s;
  }
};

using PoolBuffers = pool_fixture;

TEST_F(PoolBuffers, FreshBuffersGoFirstThenTheLeastRecentlyUsed) {
  open(4);
  for (int n = 1; n <= 4; ++n) {
    uint8_t* d = pool_get_block(file, n);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[100], 'A' + n);
    ASSERT_EQ(pool_release(file, d), 1);
  }
  EXPECT_EQ(recency(), "1234");
  // Touching block 1 protects it: block 2 is now the victim.
  uint8_t* d1 = pool_get_block(file, 1);
  pool_release(file, d1);
  EXPECT_EQ(recency(), "2341");
  uint8_t* d5 = pool_get_block(file, 5);
  pool_release(file, d5);
  EXPECT_EQ(recency(), "3415");
}

TEST_F(PoolBuffers, AllBuffersPinnedFailsAndChangesNothing) {
  open(4);
  uint8_t* held[4];
  for (int n = 0; n < 4; ++n) ASSERT_NE(held[n] = pool_get_block(file, n + 1), nullptr);
  std::string before = recency();
  EXPECT_EQ(pool_get_block(file, 6), nullptr);
  EXPECT_EQ(poolerr, POOL_ALL_PINNED);
  EXPECT_EQ(pool_new_block(file, 9), nullptr);
  EXPECT_EQ(poolerr, POOL_ALL_PINNED);
  EXPECT_EQ(recency(), before);
  for (auto* d : held) EXPECT_EQ(buf(d)->pin_count, 1);
  for (auto* d : held) pool_release(file, d);
}

TEST_F(PoolBuffers, SameBlockTwiceIsOneBufferPinnedTwice) {
  open(4);
  uint8_t* a = pool_get_block(file, 3);
  uint8_t* b = pool_get_block(file, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(buf(a)->pin_count, 2);
  pool_release(file, a);
  pool_release(file, b);
  EXPECT_EQ(buf(a)->pin_count, 0);
}

TEST_F(PoolBuffers, DirtyBufferIsWrittenAtItsOffsetWhenChosenAsVictim) {
  open(4);
  uint8_t* d = pool_get_block(file, 2);
  std::memset(d, 'z', B);
  ASSERT_EQ(pool_release_changed(file, d, false), 1);
  EXPECT_EQ(buf(d)->dirty, 1);
  EXPECT_EQ(read_host_file(drive.at("T.IDX")).substr(2 * B, B), std::string(B, 'C')) << "deferred";
  // Three fresh buffers go first; the fourth request evicts block 2.
  for (int n = 3; n <= 5; ++n) pool_release(file, pool_get_block(file, n));
  EXPECT_EQ(read_host_file(drive.at("T.IDX")).substr(2 * B, B), std::string(B, 'C'));
  pool_release(file, pool_get_block(file, 6));
  std::string disk = read_host_file(drive.at("T.IDX"));
  EXPECT_EQ(disk.substr(2 * B, B), std::string(B, 'z'));
  EXPECT_EQ(disk.substr(1 * B, B), std::string(B, 'B'));
  EXPECT_EQ(disk.substr(3 * B, B), std::string(B, 'D'));
}

TEST_F(PoolBuffers, ImmediateWriteAndFlush) {
  open(4);
  uint8_t* d = pool_get_block(file, 1);
  d[0] = 'w';
  ASSERT_EQ(pool_release_changed(file, d, true), 1);
  EXPECT_EQ(buf(d)->dirty, 0);
  EXPECT_EQ(read_host_file(drive.at("T.IDX"))[B], 'w');
  d = pool_get_block(file, 4);
  d[0] = 'f';
  pool_release_changed(file, d, false);
  ASSERT_EQ(pool_flush_file(file), 1);
  EXPECT_EQ(buf(d)->dirty, 0);
  EXPECT_EQ(read_host_file(drive.at("T.IDX"))[4 * B], 'f');
}

TEST_F(PoolBuffers, FailedWritesKeepTheDirtyMark) {
  open(4);
  // Immediate write on a failing file: -1, and a clean buffer stays clean.
  uint8_t* d = pool_get_block(file, 1);
  d[5] = 'q';
  dos_fault_set(DOS_FAULT_WRITE, 1);
  EXPECT_EQ(pool_release_changed(file, d, true), -1);
  EXPECT_EQ(poolerr, POOL_IO);
  EXPECT_EQ(buf(d)->dirty, 0);
  // A deferred change whose write-back fails stays dirty and assigned; the
  // victim walk goes on to the next buffer.
  d = pool_get_block(file, 2);
  pool_release_changed(file, d, false);
  for (int n = 3; n <= 4; ++n) pool_release(file, pool_get_block(file, n));
  EXPECT_EQ(recency(), "1234");
  dos_fault_set(DOS_FAULT_WRITE, 1, true);
  // Block 1 is the least recently used and clean: it goes, no write needed.
  pool_release(file, pool_get_block(file, 6));
  // Now block 2 is the least recently used, dirty and unwritable: skipped.
  uint8_t* d7 = pool_get_block(file, 7);
  ASSERT_NE(d7, nullptr);
  pool_buffer* b2 = nullptr;
  for (pool_buffer* b = pool->lru; b; b = b->next)
    if (b->block == 2) b2 = b;
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b2->dirty, 1);
  EXPECT_EQ(recency(), "2467");
  EXPECT_EQ(pool_flush_file(file), -1);
  EXPECT_EQ(b2->dirty, 1);
  pool_release(file, d7);
  dos_fault_clear();
  EXPECT_EQ(pool_flush_file(file), 1);
  EXPECT_EQ(b2->dirty, 0);
}

TEST_F(PoolBuffers, FailedReadLeavesNoTrace) {
  open(4, 3);
  EXPECT_EQ(pool_get_block(file, 3), nullptr) << "block 3 lies past the end of a 3-block file";
  EXPECT_EQ(poolerr, POOL_IO);
  for (pool_buffer* b = pool->lru; b; b = b->next) {
    EXPECT_EQ(b->block, -1);
    EXPECT_EQ(b->pin_count, 0);
  }
  EXPECT_NE(pool_get_block(file, 2), nullptr);
  pool_release(file, pool_buffer_of(pool, pool->mru->data)->data);
}

TEST_F(PoolBuffers, NewBlockIsZeroedAndNotRead) {
  open(4, 2);
  uint8_t* d = pool_new_block(file, 2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), B), std::string(B, '\0'));
  std::memset(d, 'n', B);
  ASSERT_EQ(pool_release_changed(file, d, true), 1);
  EXPECT_EQ(read_host_file(drive.at("T.IDX")).size(), 3u * B);
}

TEST_F(PoolBuffers, ClosingAFileDropsItsBuffers) {
  open(4);
  uint8_t* d = pool_get_block(file, 1);
  d[9] = 'k';
  pool_release_changed(file, d, false);
  ASSERT_EQ(pool_close_file(file), 1);
  file = nullptr;
  EXPECT_EQ(read_host_file(drive.at("T.IDX"))[B + 9], 'k');
  for (pool_buffer* b = pool->lru; b; b = b->next) EXPECT_EQ(b->file, -1);
  // A file that gets the same descriptor number sees its own blocks.
  write_host_file(drive.at("U.IDX"), blocks_file(3));
  file = pool_register_file("C:\\U.IDX", pool);
  ASSERT_NE(file, nullptr);
  uint8_t* u = pool_get_block(file, 1);
  EXPECT_EQ(u[9], 'B');
  pool_release(file, u);
}

TEST_F(PoolBuffers, CloseWithAPinnedBufferReportsItAndStillCloses) {
  open(4);
  ASSERT_NE(pool_get_block(file, 1), nullptr);
  EXPECT_EQ(pool_close_file(file), -1);
  EXPECT_EQ(poolerr, POOL_PINNED_AT_CLOSE);
  EXPECT_EQ(pool_flush_file(file), -1);
  EXPECT_EQ(poolerr, POOL_FILE_NOT_REGISTERED);
  file = nullptr;
}

TEST(Pool, RegisteringALargerBlockSizeFailsAndLeavesNoFileOpen) {
  temp_drive drive;
  write_host_file(drive.at("BIG.IDX"), blocks_file(2, 1024));
  buffer_pool* pool = pool_create(B, 4);
  ASSERT_NE(pool, nullptr);
  int probe = dos_open("C:\\BIG.IDX", DOS_READ);
  dos_close(probe);
  EXPECT_EQ(pool_register_file("C:\\BIG.IDX", pool), nullptr);
  EXPECT_EQ(poolerr, POOL_BLOCK_TOO_LARGE);
  int again = dos_open("C:\\BIG.IDX", DOS_READ);
  EXPECT_EQ(again, probe) << "the descriptor was closed again";
  dos_close(again);
  EXPECT_EQ(pool_register_file("C:\\MISSING.IDX", pool), nullptr);
  EXPECT_EQ(poolerr, POOL_IO);
  write_host_file(drive.at("ONE.IDX"), "x");
  EXPECT_EQ(pool_register_file("C:\\ONE.IDX", pool), nullptr) << "no two bytes of block size";
  EXPECT_EQ(poolerr, POOL_IO);
  EXPECT_EQ(pool_destroy(pool), 1);
}

TEST(Pool, UnregisteredPoolAndFileAreRefused) {
  buffer_pool* pool = pool_create(B, 4);
  ASSERT_EQ(pool_destroy(pool), 1);
  EXPECT_EQ(pool_destroy(pool), -1);
  EXPECT_EQ(poolerr, POOL_NOT_REGISTERED);
  pool_file bogus{};
  EXPECT_EQ(pool_get_block(&bogus, 0), nullptr);
  EXPECT_EQ(poolerr, POOL_FILE_NOT_REGISTERED);
}

TEST_F(PoolBuffers, RemovingBuffersSkipsPinnedOnesAndWritesDirtyOnes) {
  open(5);
  uint8_t* pinned = pool_get_block(file, 1);
  uint8_t* d = pool_get_block(file, 2);
  d[3] = 'r';
  pool_release_changed(file, d, false);
  EXPECT_EQ(pool_remove_buffers(pool, 10), 4);
  EXPECT_EQ(pool->count, 1);
  EXPECT_EQ(pool->lru, pool->mru);
  EXPECT_EQ(pool->lru->data, pinned);
  EXPECT_EQ(read_host_file(drive.at("T.IDX"))[2 * B + 3], 'r');
  EXPECT_EQ(pool_add_buffers(pool, 2), 2);
  EXPECT_EQ(pool->count, 3);
  EXPECT_EQ(pool->mru->data, pinned) << "new buffers join at the least recently used end";
  pool_release(file, pinned);
}

TEST_F(PoolBuffers, DestroyWritesEverythingBack) {
  open(4);
  uint8_t* d = pool_get_block(file, 3);
  d[7] = 'e';
  pool_release_changed(file, d, false);
  pool_file* f = file;
  file = nullptr;
  ASSERT_EQ(pool_destroy(pool), 1);
  pool = nullptr;
  EXPECT_EQ(read_host_file(drive.at("T.IDX"))[3 * B + 7], 'e');
  EXPECT_EQ(pool_flush_file(f), -1) << "the file went with its pool";
  EXPECT_EQ(poolerr, POOL_FILE_NOT_REGISTERED);
}

}  // namespace

namespace {

// The checked mark: kept while the block stays in the pool (hits, changes),
// dropped whenever the buffer takes the block from the file again or is
// zeroed for a new block.
TEST_F(PoolBuffers, TheCheckedMarkLastsWhileTheBlockStaysInThePool) {
  open(4);
  uint8_t* d = pool_get_block(file, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(pool_buffer_at(d), buf(d));
  EXPECT_EQ(pool_buffer_at(d)->checked, 0) << "just read from the file";
  pool_buffer_at(d)->checked = 1;
  ASSERT_EQ(pool_release_changed(file, d, false), 1);
  d = pool_get_block(file, 1);
  EXPECT_EQ(pool_buffer_at(d)->checked, 1) << "a hit, also after a change";
  ASSERT_EQ(pool_release(file, d), 1);
  // Four other blocks push block 1 out; it comes back from the file.
  for (int n = 2; n <= 5; ++n) {
    uint8_t* o = pool_get_block(file, n);
    ASSERT_NE(o, nullptr);
    pool_buffer_at(o)->checked = 1;
    ASSERT_EQ(pool_release(file, o), 1);
  }
  d = pool_get_block(file, 1);
  EXPECT_EQ(pool_buffer_at(d)->checked, 0) << "read from the file again";
  ASSERT_EQ(pool_release(file, d), 1);
  uint8_t* fresh = pool_new_block(file, 9);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(pool_buffer_at(fresh)->checked, 0) << "a zeroed buffer, though it held a checked block";
  ASSERT_EQ(pool_release_changed(file, fresh, true), 1);
}

}  // namespace

namespace {

// The pool's count of its dirty buffers, which lets a flush stop walking the
// recency list once it has seen them all: it must stay the number of dirty
// buffers in the list, or a flush misses a block.
int dirty_in_list(const buffer_pool* pool) {
  int n = 0;
  for (const pool_buffer* b = pool->lru; b != nullptr; b = b->next) n += b->dirty != 0;
  return n;
}

// A registered file as its user sees it: its blocks and what each holds;
// block 0 (the block size) is never changed. A block missing from `want`
// is one whose last change failed to be written at once: either contents
// may be on the disk.
struct file_model {
  std::string name;  // in the drive
  pool_file* f = nullptr;
  int blocks = 0;
  std::map<int, std::string> want;
  std::vector<std::pair<uint8_t*, int>> pins;  // data, block
};

struct pool_dirty_fixture : pool_fixture {
  // What the file holds on the disk, as the model's truth (after a discard,
  // or a close that failed to write everything back).
  void from_disk(file_model& m) {
    const std::string disk = read_host_file(drive.at(m.name));
    m.blocks = static_cast<int>(disk.size() / B);
    m.want.clear();
    for (int b = 0; b < m.blocks; ++b) m.want[b] = disk.substr(static_cast<size_t>(b) * B, B);
  }
  void expect_on_disk(const file_model& m) {
    const std::string disk = read_host_file(drive.at(m.name));
    ASSERT_EQ(disk.size(), static_cast<size_t>(m.blocks) * B) << m.name;
    for (const auto& [b, bytes] : m.want)
      ASSERT_EQ(disk.compare(static_cast<size_t>(b) * B, B, bytes), 0)
          << m.name << " block " << b << " holds '" << disk[static_cast<size_t>(b) * B + 2] << "', not '" << bytes[2]
          << "'";
  }
  void release_all(file_model& m) {
    for (const auto& [data, block] : m.pins) ASSERT_EQ(pool_release(m.f, data), 1);
    m.pins.clear();
  }
  bool any_of_file(const pool_file* f, bool dirty_only) {
    for (const pool_buffer* b = pool->lru; b != nullptr; b = b->next)
      if (b->file == f->file && (!dirty_only || b->dirty)) return true;
    return false;
  }
};

using PoolDirty = pool_dirty_fixture;

// Two files in a pool of four buffers, driven at random through every way a
// buffer turns dirty or clean: after every step the count is true; every
// block read holds what was last put in it; after a flush that succeeded, no
// buffer of the file is dirty and the file holds on the disk what was put
// in it.
TEST_F(PoolDirty, TheCountStaysTrueAndAFlushLeavesNothingUnwritten) {
  open(4, 6);
  std::string second = blocks_file(5);
  for (size_t i = 2; i < second.size(); ++i) second[i] = static_cast<char>(second[i] - 'A' + 'a');
  write_host_file(drive.at("U.IDX"), second);
  file_model files[2];
  files[0].name = "T.IDX";
  files[0].f = file;
  files[1].name = "U.IDX";
  files[1].f = pool_register_file("C:\\U.IDX", pool);
  ASSERT_NE(files[1].f, nullptr);
  for (file_model& m : files) ASSERT_NO_FATAL_FAILURE(from_disk(m));
  std::mt19937 rng(5);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto fill = [&] { return std::string(B, static_cast<char>('a' + pick(26))); };
  enum { GET, RELEASE, NEW, FLUSH, DISCARD, SHRINK, REOPEN };
  int pinned = 0;
  for (int step = 0; step < 5000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    file_model* pm = &files[pick(2)];
    const size_t dice = pick(100);
    int op = dice < 35 ? GET : dice < 65 ? RELEASE : dice < 73 ? NEW : dice < 85 ? FLUSH : dice < 90 ? DISCARD
           : dice < 95 ? SHRINK : REOPEN;
    // Two of the four buffers pinned at most, so that a victim can always be
    // found; a release needs a pinned block, of either file.
    if ((op == GET || op == NEW) && pinned == 2) op = RELEASE;
    if (op == NEW && pm->blocks == 16) op = GET;
    if (op == RELEASE && pm->pins.empty()) pm = &files[pm == &files[0] ? 1 : 0];
    if (op == RELEASE && pm->pins.empty()) op = GET;
    if (op == REOPEN) pm = &files[1];
    file_model& m = *pm;
    if (op == GET) {
      // A block, reusing a victim whose write-back may fail (the walk then
      // takes the next one).
      const int block = static_cast<int>(pick(static_cast<size_t>(m.blocks)));
      if (pick(3) == 0) dos_fault_set(DOS_FAULT_WRITE, 1);
      uint8_t* d = pool_get_block(m.f, block);
      dos_fault_clear();
      ASSERT_NE(d, nullptr) << "poolerr " << poolerr;
      if (auto want = m.want.find(block); want != m.want.end()) {
        ASSERT_EQ(std::memcmp(d, want->second.data(), B), 0) << m.name << " block " << block << " read '" << d[2] << "'";
      }
      m.pins.emplace_back(d, block);
      ++pinned;
    } else if (op == RELEASE) {
      // Released unchanged, changed for later, or changed and written at
      // once (which may fail).
      const size_t i = pick(m.pins.size());
      const auto [d, block] = m.pins[i];
      m.pins.erase(m.pins.begin() + static_cast<std::ptrdiff_t>(i));
      --pinned;
      const size_t how = block == 0 ? 0 : pick(4);
      if (how == 0) {
        ASSERT_EQ(pool_release(m.f, d), 1);
      } else {
        const std::string bytes = fill();
        std::memcpy(d, bytes.data(), B);
        const bool now = how == 3, fails = now && pick(3) == 0;
        if (fails) dos_fault_set(DOS_FAULT_WRITE, 1);
        const int r = pool_release_changed(m.f, d, now);
        dos_fault_clear();
        ASSERT_EQ(r, fails ? -1 : 1);
        if (fails) m.want.erase(block);
        else m.want[block] = bytes;
      }
    } else if (op == NEW) {
      // A new block at the end of the file.
      uint8_t* d = pool_new_block(m.f, m.blocks);
      ASSERT_NE(d, nullptr) << "poolerr " << poolerr;
      ASSERT_EQ(std::count(d, d + B, 0), B);
      const std::string bytes = fill();
      std::memcpy(d, bytes.data(), B);
      ASSERT_EQ(pool_release_changed(m.f, d, pick(4) == 0), 1);
      m.want[m.blocks++] = bytes;
    } else if (op == FLUSH) {
      // A flush, some with the first, second or third write failing, some
      // with every write failing.
      const size_t fault = pick(4);
      if (fault == 1) dos_fault_set(DOS_FAULT_WRITE, static_cast<long>(1 + pick(3)));
      if (fault == 2) dos_fault_set(DOS_FAULT_WRITE, 1, true);
      const int r = pool_flush_file(m.f);
      dos_fault_clear();
      if (fault == 0) {
        ASSERT_EQ(r, 1);
      }
      if (r == 1) {
        ASSERT_FALSE(any_of_file(m.f, true)) << m.name << " still has a dirty buffer";
        ASSERT_NO_FATAL_FAILURE(expect_on_disk(m));
      }
    } else if (op == DISCARD) {
      // The file's buffers forgotten, dirty ones too: its blocks are what
      // the disk holds.
      ASSERT_NO_FATAL_FAILURE(release_all(m));
      pinned = static_cast<int>(files[0].pins.size() + files[1].pins.size());
      ASSERT_EQ(pool_discard_file(m.f), 1);
      ASSERT_FALSE(any_of_file(m.f, false));
      ASSERT_NO_FATAL_FAILURE(from_disk(m));
    } else if (op == SHRINK) {
      // One buffer fewer and one again: the victim is written back first.
      if (pick(3) == 0) dos_fault_set(DOS_FAULT_WRITE, 1);
      const int removed = pool_remove_buffers(pool, 1);
      dos_fault_clear();
      ASSERT_EQ(removed, 1);
      ASSERT_EQ(pool_add_buffers(pool, 1), 1);
    } else {
      // The second file closed, at times with a write failing, and
      // registered again (its descriptor may come back the same).
      ASSERT_NO_FATAL_FAILURE(release_all(m));
      pinned = static_cast<int>(files[0].pins.size());
      const bool fails = pick(3) == 0;
      if (fails) dos_fault_set(DOS_FAULT_WRITE, 1);
      const int r = pool_close_file(m.f);
      dos_fault_clear();
      if (!fails) {
        ASSERT_EQ(r, 1);
      }
      if (r == 1) {
        ASSERT_NO_FATAL_FAILURE(expect_on_disk(m));
      }
      m.f = pool_register_file("C:\\U.IDX", pool);
      ASSERT_NE(m.f, nullptr);
      ASSERT_NO_FATAL_FAILURE(from_disk(m));
    }
    ASSERT_EQ(pool->dirty_count, dirty_in_list(pool));
  }
  for (file_model& m : files) {
    ASSERT_NO_FATAL_FAILURE(release_all(m));
    ASSERT_EQ(pool_flush_file(m.f), 1);
    ASSERT_NO_FATAL_FAILURE(expect_on_disk(m));
  }
}

// A flush writes the file's dirty buffers least recently used first: when
// its nth write fails, the nth of them in recency order is the one left dirty.
TEST_F(PoolDirty, AFlushWritesTheLeastRecentlyUsedFirst) {
  const int order[] = {1, 4, 2, 3};  // the dirty blocks, least recently used first
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    open(6);
    // Changed in the order 3, 1, 4, 2, a clean block 5 read between them,
    // block 3 used once more at the end.
    for (int b : {3, 1, 5, 4, 2}) {
      uint8_t* d = pool_get_block(file, b);
      ASSERT_NE(d, nullptr);
      if (b == 5) {
        ASSERT_EQ(pool_release(file, d), 1);
        continue;
      }
      std::memset(d, 'a' + b, B);
      ASSERT_EQ(pool_release_changed(file, d, false), 1);
    }
    ASSERT_EQ(pool_release(file, pool_get_block(file, 3)), 1);
    ASSERT_EQ(recency(), ".15423");
    dos_fault_set(DOS_FAULT_WRITE, n);
    EXPECT_EQ(pool_flush_file(file), -1);
    dos_fault_clear();
    const std::string disk = read_host_file(drive.at("T.IDX"));
    for (int b : order) {
      const bool failed = b == order[n - 1];
      int dirty = -1;
      for (const pool_buffer* p = pool->lru; p != nullptr; p = p->next)
        if (p->block == b) dirty = p->dirty;
      EXPECT_EQ(dirty, failed ? 1 : 0) << "block " << b;
      EXPECT_EQ(disk[static_cast<size_t>(b) * B + 100], failed ? 'A' + b : 'a' + b) << "block " << b;
    }
    ASSERT_EQ(pool_close_file(file), 1);
    ASSERT_EQ(pool_destroy(pool), 1);
    file = nullptr;
    pool = nullptr;
  }
}

}  // namespace

namespace {

// Block offsets are 32-bit: the last block below 4 GB is read and written
// where it lies (the file sparse), one past it is refused and writes
// nothing, rather than wrapping onto the first blocks of the file.
TEST(PoolBlocks, ABlockPastFourGigabytesIsRefusedNotWrapped) {
  temp_drive drive;
  const int fd = dos_create("C:\\BIG.IDX");
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> zeros(1024, 0), ones(1024, 1), back(1024);
  ASSERT_EQ(pool_write_block(fd, 0, 1024, zeros.data()), 1);
  const int32_t last = static_cast<int32_t>((1ull << 32) / 1024 - 1);
  ASSERT_EQ(pool_write_block(fd, last, 1024, ones.data()), 1);
  ASSERT_EQ(pool_read_block(fd, last, 1024, back.data()), 1);
  EXPECT_EQ(back, ones);
  EXPECT_EQ(pool_write_block(fd, last + 1, 1024, ones.data()), -1);
  EXPECT_EQ(pool_read_block(fd, last + 1, 1024, back.data()), -1);
  ASSERT_EQ(pool_read_block(fd, 0, 1024, back.data()), 1);
  EXPECT_EQ(back, zeros) << "block 0 untouched";
  EXPECT_EQ(dos_file_length(fd), static_cast<int64_t>(1ull << 32));
  dos_close(fd);
}

}  // namespace
