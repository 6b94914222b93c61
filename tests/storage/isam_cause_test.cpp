// The cause kept beside a failure's error number: a device that fails a
// write or the forcing of the files to the disk, a file holding bytes the record manager cannot take (a
// block of the index file or the data file's header changed, a file cut
// short), and failures that are neither (an index file that is not there,
// a record too long to be stored). Each gives its cause, the words of the message, and a
// site in the code; the error table's messages stay as they are.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/files.h"
#include "storage/isam/isam.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

struct cause_case {
  const char* name;
  // Changes the files of C:\MEMO (made with 200 records) before the step.
  std::function<void(temp_drive&)> spoil;
  int fault_kinds;  // a host fault switched on for the step (0: none)
  size_t note_size;  // the added record's Note: that many bytes (0: "a note")
  int error;        // the error number the step fails with
  int cause;
  const char* words;  // the cause's words in the message (the program's code page)
  const char* site;   // how the failure's site begins
};

struct isam_cause : testing::Test {
  temp_drive drive;
  char buffer[32768];
  void SetUp() override {
    isam_db* db = isamcreate("C:\\MEMO", 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer, nullptr), 1);
    isam_index* title = isamindex(db, "Title");
    for (int i = 0; i < 200; ++i) {
      const std::string t = "title " + std::to_string(i * 37 % 200);
      const char* v[] = {" ", t.c_str(), "a note"};
      ASSERT_EQ(isamadd(db, title, v), 1);
    }
    ASSERT_EQ(isamclose(db), 1);
  }
  void TearDown() override {
    dos_fault_clear();
    isamexit();
  }
};

void flip_index_block(temp_drive& drive, size_t block) {
  std::string idx = read_host_file(drive.at("MEMO.IDX"));
  ASSERT_GT(idx.size(), (block + 1) * 512);
  for (size_t i = block * 512 + 20; i < block * 512 + 200; ++i) idx[i] = static_cast<char>(idx[i] ^ 0x5A);
  write_host_file(drive.at("MEMO.IDX"), idx);
}

using IsamFailureCause = isam_cause;

TEST_F(IsamFailureCause, EachFailureKeepsItsCauseWordsAndSite) {
  const cause_case cases[] = {
      {"a write the device fails", nullptr, DOS_FAULT_WRITE, 0, ISAM_IO, ISAM_CAUSE_DEVICE,
       "ディスクの読み書きに失敗しました", "src/storage/"},
      {"forcing the files to the disk fails", nullptr, DOS_FAULT_SYNC, 0, ISAM_IO, ISAM_CAUSE_DEVICE,
       "ディスクの読み書きに失敗しました", "src/storage/isam/"},
      {"a record too long for its length word", nullptr, 0, 40000, ISAM_IO, ISAM_CAUSE_NONE, "",
       "src/storage/isam/store.cpp:"},
      {"a damaged block of the index file", [](temp_drive& d) { flip_index_block(d, 1); }, 0, 0, ISAM_INDEX_BROKEN,
       ISAM_CAUSE_DAMAGED, "ファイルが壊れています", "src/storage/btree/"},
      {"a data file header that names no fields",
       [](temp_drive& d) {
         std::string db = read_host_file(d.at("MEMO.DB"));
         db[0] = 0;
         db[1] = 0;
         write_host_file(d.at("MEMO.DB"), db);
       },
       0, 0, ISAM_IO, ISAM_CAUSE_DAMAGED, "ファイルが壊れています", "src/storage/isam/database.cpp:"},
      {"an index file cut short", [](temp_drive& d) {
         std::string idx = read_host_file(d.at("MEMO.IDX"));
         write_host_file(d.at("MEMO.IDX"), idx.substr(0, 700));
       },
       0, 0, ISAM_INDEX_BROKEN, ISAM_CAUSE_DAMAGED, "ファイルが壊れています", "src/storage/btree/"},
      {"an index file that is not there", [](temp_drive& d) { std::remove(d.at("MEMO.IDX").c_str()); }, 0,
       0, ISAM_INDEX_BROKEN, ISAM_CAUSE_NONE, "", "src/storage/"},
  };
  const std::string db_bytes = read_host_file(drive.at("MEMO.DB")), idx_bytes = read_host_file(drive.at("MEMO.IDX"));
  for (const cause_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_host_file(drive.at("MEMO.DB"), db_bytes);
    write_host_file(drive.at("MEMO.IDX"), idx_bytes);
    if (c.spoil) c.spoil(drive);
    if (c.fault_kinds != 0) dos_fault_set(c.fault_kinds, 1, true);
    isam_db* db = isamopen("C:\\MEMO", nullptr);
    int error = db == nullptr ? isamerr : 0;
    isam_index* title = db != nullptr ? isamindex(db, "Title") : nullptr;
    if (error == 0 && title == nullptr) error = isamerr;
    const std::string note = c.note_size > 0 ? std::string(c.note_size, 'n') : "a note";
    const char* v[] = {" ", "one more", note.c_str()};
    if (error == 0 && (isamadd(db, title, v) != 1 || isamflush(db) != 1 || isamforce(db, 1) != 1)) error = isamerr;
    const int cause = isamcause(error);
    const std::string message = isamfailmsg(error), site = isamfailsite();
    dos_fault_clear();
    if (db != nullptr) isamclose(db);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(cause, c.cause);
    // The error table's message comes first, as it always read.
    EXPECT_EQ(message.rfind(isamerrmsg(c.error), 0), 0u) << utf8(message);
    if (c.cause == ISAM_CAUSE_NONE) {
      EXPECT_EQ(message, isamerrmsg(c.error)) << "nothing is added to a failure without a cause";
    } else {
      EXPECT_NE(message.find(std::string(" ") + c.words), std::string::npos) << utf8(message);
    }
    EXPECT_EQ(site.rfind(c.site, 0), 0u) << site;
    EXPECT_NE(site.find(':'), std::string::npos) << "a line number follows the file: " << site;
  }
}

}  // namespace
