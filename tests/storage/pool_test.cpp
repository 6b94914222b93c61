// Block buffer pool: reuse order, pins, write-back and its failures, errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "storage/pool/pool.h"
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
