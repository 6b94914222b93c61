// B-tree engine frame: index file creation and header, open/flush/close with
// the shared file table, the error report, comparisons and the small entry
// points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "storage/btree/btree_internal.h"
#include "storage/pool/pool.h"
#include "support/temp_dir.h"

namespace {

// Runs each test against an initialised engine on its own temporary drive. handles() and files()
// walk the engine's global lists, so a test can check that a call left no handle or file entry
// behind.
struct frame_fixture : ::testing::Test {
  temp_drive drive;
  void SetUp() override { ASSERT_EQ(cbtinit(0, 0), 1); }
  void TearDown() override {
    // A fault still armed by the test could otherwise strike the I/O of cbtexit.
    dos_fault_clear();
    // Some tests shut the engine down themselves, and a second cbtexit would fail with
    // BT_NOT_INIT.
    if (btree_pool != nullptr) cbtexit();
  }
  int handles() {
    int n = 0;
    for (btree_handle* h = btree_handles; h; h = h->next) ++n;
    return n;
  }
  int files() {
    int n = 0;
    for (index_file* f = btree_files; f; f = f->next) ++n;
    return n;
  }
};

const uint8_t* K(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

using BtreeFrame = frame_fixture;

TEST_F(BtreeFrame, NewIndexFileIsOneHeaderBlock) {
  btree_handle* h = cbtcreate("C:\\T.IDX", nullptr, 0);
  ASSERT_NE(h, nullptr);
  std::string disk = read_host_file(drive.at("T.IDX"));
  ASSERT_EQ(disk.size(), 512u);
  // Words are stored low byte first, so the 0x02 in byte 1 reads as 0x0200, or 512. The checksum
  // is the XOR of the header words before it; with one nonzero word it equals that word.
  std::string expect(512, '\0');
  expect[1] = 0x02;   // block size 0x0200
  expect[25] = 0x02;  // checksum 0x0200
  EXPECT_EQ(disk, expect);
  EXPECT_EQ(h->file->open_count, 1);
  EXPECT_EQ(h->compare, default_compare);
  // A fresh cursor stands before the first entry (-2), while a mark slot that was never set is
  // empty (-1).
  EXPECT_EQ(h->current.state, -2);
  for (const auto& s : h->saved) EXPECT_EQ(s.state, -1);
  EXPECT_EQ(cbtclose(h), 1);
  EXPECT_EQ(read_host_file(drive.at("T.IDX")), expect);
  EXPECT_EQ(files(), 0);
}

TEST_F(BtreeFrame, CreateBlockSizes) {
  btree_handle* h = cbtcreate("C:\\S.IDX", nullptr, 20);
  ASSERT_NE(h, nullptr);
  // A request of 20 is raised to 33 rather than refused, unlike the 1024 below, which exceeds the
  // pool's 512-byte buffers.
  EXPECT_EQ(h->file->block_size, 33);
  cbtclose(h);
  std::string disk = read_host_file(drive.at("S.IDX"));
  ASSERT_EQ(disk.size(), 33u);
  EXPECT_EQ(disk[0], 33);
  EXPECT_EQ(disk[24], 33) << "checksum of a header whose only nonzero word is 33";

  EXPECT_EQ(cbtcreate("C:\\BIG.IDX", nullptr, 1024), nullptr);
  EXPECT_EQ(btree_error, BT_BLOCK_SIZE);
  EXPECT_EQ(btree_error_at, 9);
  EXPECT_FALSE(dos_file_exists("C:\\BIG.IDX"));
  EXPECT_EQ(handles(), 0);
  EXPECT_EQ(files(), 0);
}

TEST_F(BtreeFrame, DamagedChecksumGivesClass12AndNoHandle) {
  cbtclose(cbtcreate("C:\\T.IDX", nullptr, 0));
  std::string disk = read_host_file(drive.at("T.IDX"));
  // The words now XOR to 0x0201, while the stored checksum is still 0x0200.
  disk[6] = 1;  // last_block 1 without the checksum following it
  write_host_file(drive.at("T.IDX"), disk);
  EXPECT_EQ(cbtopen("C:\\T.IDX", nullptr), nullptr);
  EXPECT_EQ(btree_error, BT_CHECKSUM);
  EXPECT_EQ(btree_error_at, 7);
  EXPECT_EQ(handles(), 0);
  EXPECT_EQ(files(), 0);
  // A block size too small to hold a header cannot be ours either.
  std::string tiny(40, '\0');
  tiny[0] = 20;
  tiny[24] = 20;  // the checksum would match, but lies outside a 20-byte block
  write_host_file(drive.at("TINY.IDX"), tiny);
  EXPECT_EQ(cbtopen("C:\\TINY.IDX", nullptr), nullptr);
  EXPECT_EQ(btree_error, BT_CHECKSUM);
}

TEST_F(BtreeFrame, OpenFailures) {
  EXPECT_EQ(cbtopen("C:\\NONE.IDX", nullptr), nullptr);
  EXPECT_EQ(btree_error, BT_REGISTER);
  EXPECT_EQ(btree_error_at, 2);
  // The checksum field stays zero and does not match either, so the BT_BLOCK_SIZE expected below
  // also fixes the order: the size is held against the pool before the checksum is judged.
  std::string big(2048, '\0');
  big[1] = 0x04;  // 1024-byte blocks on a 512-byte pool
  write_host_file(drive.at("BIG.IDX"), big);
  EXPECT_EQ(cbtopen("C:\\BIG.IDX", nullptr), nullptr);
  EXPECT_EQ(btree_error, BT_BLOCK_SIZE);
  EXPECT_EQ(handles(), 0);
  EXPECT_EQ(files(), 0);
  cbtexit();
  EXPECT_EQ(cbtopen("C:\\BIG.IDX", nullptr), nullptr);
  EXPECT_EQ(btree_error, BT_NOT_INIT);
  EXPECT_EQ(btree_error_at, 2);
}

TEST_F(BtreeFrame, TwoOpensShareOneFileEntry) {
  cbtclose(cbtcreate("C:\\T.IDX", nullptr, 0));
  btree_handle* a = cbtopen("C:\\T.IDX", nullptr);
  // The comparison belongs to the handle and the file entry to the path, so two handles with
  // different comparisons can share one entry.
  btree_handle* b = cbtopen("C:\\T.IDX", exact_compare);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->file, b->file);
  EXPECT_EQ(a->file->open_count, 2);
  EXPECT_EQ(btree_handles, b) << "newest first";
  // Kept to show that closing one handle leaves the pool file of the other in place; the entry
  // goes only with its last handle.
  pool_file* pf = a->file->pfile;
  ASSERT_EQ(cbtclose(a), 1);
  EXPECT_EQ(files(), 1);
  EXPECT_EQ(b->file->pfile, pf);
  EXPECT_EQ(cbtflush(b), 1);
  ASSERT_EQ(cbtclose(b), 1);
  EXPECT_EQ(files(), 0);
  // The closed handle is passed on purpose: the call must report it as invalid.
  EXPECT_EQ(cbtflush(b), -1);
  EXPECT_EQ(btree_error, BT_HANDLE_INVALID);
  EXPECT_EQ(btree_error_at, 10);
  EXPECT_EQ(btree_op, 5);
  // A different spelling of the path is a different entry of the table.
  a = cbtopen("C:\\T.IDX", nullptr);
  b = cbtopen("c:\\t.idx", nullptr);
  EXPECT_NE(a->file, b->file);
  cbtclose(b);
  cbtclose(a);
}

TEST_F(BtreeFrame, FlushWritesTheInMemoryHeaderWithItsChecksum) {
  btree_handle* h = cbtcreate("C:\\T.IDX", nullptr, 0);
  h->file->root = 0x01020304;
  h->file->height = 7;
  ASSERT_EQ(cbtflush(h), 1);
  std::string disk = read_host_file(drive.at("T.IDX"));
  const auto* b = reinterpret_cast<const uint8_t*>(disk.data());
  EXPECT_EQ(get32(b + 2), 0x01020304);
  EXPECT_EQ(get16(b + 22), 7);
  // Block size, low and high half of the root, then height: 0x0200 ^ 0x0304 = 0x0104, ^ 0x0102 =
  // 0x0006, ^ 7 = 0x0001.
  EXPECT_EQ(static_cast<uint16_t>(get16(b + 24)), 0x0200 ^ 0x0304 ^ 0x0102 ^ 7);
  // The invented root names no real block, so the header goes back to an empty tree before close
  // and reopen.
  h->file->root = 0;
  h->file->height = 0;
  cbtclose(h);
  btree_handle* again = cbtopen("C:\\T.IDX", nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->file->root, 0);
  cbtclose(again);
}

TEST_F(BtreeFrame, InitAndExitStates) {
  // SetUp has already initialised the engine, so a second cbtinit is refused. Its zeros chose the
  // defaults read below, 5 buffers of 512 bytes.
  EXPECT_EQ(cbtinit(0, 0), -1);
  EXPECT_EQ(btree_error, BT_INIT_STATE);
  EXPECT_EQ(btree_error_at, 4);
  EXPECT_EQ(cbtbuffers(), 5);
  EXPECT_EQ(cbtblocksize(), 512);
  ASSERT_EQ(cbtexit(), 1);
  EXPECT_EQ(cbtblocksize(), 0);
  EXPECT_EQ(cbtbuffers(), 0);
  EXPECT_EQ(cbtexit(), -1);
  EXPECT_EQ(btree_error, BT_NOT_INIT);
  EXPECT_EQ(btree_error_at, 3);
  // Both arguments are below the minimum and are raised, 2 buffers to 4 and 10 bytes to 512.
  ASSERT_EQ(cbtinit(2, 10), 1);
  EXPECT_EQ(cbtbuffers(), 4);
  EXPECT_EQ(cbtblocksize(), 512);
  EXPECT_EQ(cbtaddbuffers(3), 3);
  EXPECT_EQ(cbtbuffers(), 7);
  // The result is the number really dropped: of 7 buffers 4 must stay, so 3 go although 10 were
  // asked for.
  EXPECT_EQ(cbtdropbuffers(10), 3) << "never fewer than 4";
  EXPECT_EQ(cbtbuffers(), 4);
  EXPECT_EQ(btree_pool->count, 4);
}

TEST_F(BtreeFrame, ExitClosesEveryHandleAndWritesHeaders) {
  btree_handle* a = cbtcreate("C:\\A.IDX", nullptr, 0);
  btree_handle* b = cbtcreate("C:\\B.IDX", nullptr, 0);
  ASSERT_TRUE(a && b);
  // Changed in memory only and never flushed, so finding it in byte 22 of the file proves that
  // cbtexit wrote the header.
  a->file->height = 3;
  ASSERT_EQ(cbtexit(), 1);
  EXPECT_EQ(handles(), 0);
  EXPECT_EQ(files(), 0);
  EXPECT_EQ(read_host_file(drive.at("A.IDX"))[22], 3);
}

TEST_F(BtreeFrame, CursorAndMarkEntryPoints) {
  btree_handle* h = cbtcreate("C:\\T.IDX", nullptr, 0);
  // A leaf in block 1 with the entries (abc, 7) and (de, 3).
  std::string leaf(512, '\0');
  auto* n = reinterpret_cast<uint8_t*>(leaf.data());
  put32(n, -1);
  put16(n + 12, 2);
  // Key text fills the end of the block: five bytes from 507 reach exactly 512. Each 8-byte slot
  // from offset 16 holds text offset, length and ref, so "de" is at 510 with length 2.
  put16(n + 14, 507);
  put16(n + 16, 507), put16(n + 18, 3), put32(n + 20, 7);
  put16(n + 24, 510), put16(n + 26, 2), put32(n + 28, 3);
  std::memcpy(n + 507, "abcde", 5);
  // Block 0 is the header, so a leaf appended at byte 512 becomes block 1.
  write_host_file(drive.at("T.IDX"), read_host_file(drive.at("T.IDX")) + leaf);
  h->file->root = h->file->first_leaf = h->file->last_leaf = h->file->last_block = 1;
  h->file->height = 1;

  // A sentinel that shows ref is left alone when the cursor is on no entry.
  int32_t ref = 99;
  EXPECT_EQ(cbtcurrent(h, &ref), -2);
  EXPECT_EQ(ref, 99);
  EXPECT_EQ(cbtgomark(h, 0, &ref), -1);
  EXPECT_EQ(btree_error, BT_EMPTY_MARK);
  EXPECT_EQ(btree_error_at, 50);
  EXPECT_EQ(h->current.state, -2);

  // State 1 means on an entry; block 1, index 1 is (de, 3).
  h->current = position{1, 1, 1};
  EXPECT_EQ(cbtcurrent(h, &ref), 1);
  EXPECT_EQ(ref, 3);
  uint8_t buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(cbtkey(h, buf, 8), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), std::string("de\0", 3));
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(cbtkey(h, buf, 2), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "dex") << "no terminator when it does not fit";
  int len = 0;
  EXPECT_EQ(cbtkeylen(h, &len), 1);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(cbtsetmark(h, 1), 1);

  // A cursor after the last entry can be marked too; going back to that mark returns its state,
  // -3, instead of an error.
  h->current = position{-3, -1, -1};
  EXPECT_EQ(cbtsetmark(h, 2), 1);
  EXPECT_EQ(cbtgomark(h, 1, &ref), 1);
  EXPECT_EQ(ref, 3);
  EXPECT_EQ(h->current.index, 1);
  EXPECT_EQ(cbtgomark(h, 2, &ref), -3);
  EXPECT_EQ(h->saved[2].state, -3) << "the slot keeps its content";

  // The leaf has entries 0 and 1, so index 2 is the first one out of range.
  h->current = position{1, 1, 2};
  EXPECT_EQ(cbtcurrent(h, &ref), -1);
  EXPECT_EQ(btree_error, BT_INDEX_RANGE);
  EXPECT_EQ(btree_error_at, 13);
  EXPECT_EQ(cbtkey(h, buf, 8), -1);
  EXPECT_EQ(btree_error_at, 15);
  // A failed restore puts the previous cursor back.
  h->saved[0] = position{1, 1, 5};
  h->current = position{1, 1, 0};
  EXPECT_EQ(cbtgomark(h, 0, &ref), -1);
  EXPECT_EQ(h->current.index, 0);
  // Empties the in-memory header again, so that close does not record the handmade tree.
  h->file->root = h->file->first_leaf = h->file->last_leaf = h->file->last_block = 0;
  h->file->height = 0;
  cbtclose(h);
}

TEST_F(BtreeFrame, InjectedFailuresUndoCreateAndOpen) {
  // Fail each I/O operation of a call in turn until one passes untouched;
  // every failure leaves no handle and no file entry behind.
  auto fault_loop = [&](auto call) {
    for (long n = 1;; ++n) {
      dos_fault_set(DOS_FAULT_ANY, n);
      btree_handle* h = call();
      // The hits are read before clearing, and the fault is cleared before cbtclose so that the
      // close runs undisturbed.
      bool hit = dos_fault_hits() > 0;
      dos_fault_clear();
      // No hit means the call makes fewer than n operations, so each of them has already failed
      // once.
      if (!hit) {
        ASSERT_NE(h, nullptr);
        cbtclose(h);
        return;
      }
      EXPECT_EQ(h, nullptr) << "fault " << n;
      EXPECT_NE(btree_error, 0);
      EXPECT_EQ(handles(), 0);
      EXPECT_EQ(files(), 0);
      // Stops a loop that never gets through. The assertion leaves only the lambda, not the test.
      ASSERT_LT(n, 50);
    }
  };
  fault_loop([] { return cbtcreate("C:\\F.IDX", nullptr, 0); });
  // Needs the F.IDX that the last, undisturbed pass of the create loop left on the drive.
  fault_loop([] { return cbtopen("C:\\F.IDX", nullptr); });
  // A failing header write at close is reported; the handle is gone anyway.
  btree_handle* h = cbtopen("C:\\F.IDX", nullptr);
  dos_fault_set(DOS_FAULT_WRITE, 1, true);
  EXPECT_EQ(cbtclose(h), -1);
  EXPECT_EQ(btree_error, BT_WRITE);
  EXPECT_EQ(btree_error_at, 8);
  EXPECT_EQ(handles(), 0);
  EXPECT_EQ(files(), 0);
}

TEST(BtreeCompare, ResultsAreExactlyMinusOneZeroOne) {
  struct {
    const char* a;
    const char* b;
    // Expected results of default_compare, which ignores letter case, and of exact_compare. "["
    // (0x5B) against "a" tells how case is folded: "a" becomes "A" (0x41), giving 1, whereas the
    // raw 0x61 gives -1. "\xFF" above "\x01" requires unsigned bytes, and a key sorts after its
    // own prefix.
    int folded, exact;
  } cases[] = {
      {"", "", 0, 0},         {"", "a", -1, -1},     {"a", "", 1, 1},
      {"abc", "ABC", 0, 1},   {"abc", "abd", -1, -1}, {"ab", "abc", -1, -1},
      {"abc", "ab", 1, 1},    {"Z", "a", 1, -1},      {"\x81\x40", "\x81", 1, 1},
      {"\xFF", "\x01", 1, 1}, {"[", "a", 1, -1},      {"a", "[", -1, 1},
  };
  for (const auto& c : cases) {
    auto la = static_cast<int16_t>(std::strlen(c.a)), lb = static_cast<int16_t>(std::strlen(c.b));
    EXPECT_EQ(default_compare(K(c.a), la, K(c.b), lb), c.folded) << c.a << " / " << c.b;
    EXPECT_EQ(exact_compare(K(c.a), la, K(c.b), lb), c.exact) << c.a << " / " << c.b;
  }
}

}  // namespace
