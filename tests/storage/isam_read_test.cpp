// Reading the current record with its length word in one read: records
// shorter and longer than what one read takes, buffers smaller than the
// record, and a file that ends inside a record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "storage/isam/isam_internal.h"
#include "storage/titled_db.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};

struct read_fixture : ::testing::Test {
  temp_drive drive;
  isam_db* db = nullptr;
  isam_index* title = nullptr;
  std::vector<char> buffer = std::vector<char>(32768);
  void SetUp() override {
    db = create_titled("C:\\NOTES", FIELDS);
    ASSERT_NE(db, nullptr);
    title = isamindex(db, "Title");
  }
  void TearDown() override {
    isamclose(db);
    isamexit();
  }
};

// Values as a vector of strings ("<null>" for a missing one).
std::vector<std::string> texts(char** values) {
  std::vector<std::string> out;
  for (int i = 0; i < 3; ++i) out.push_back(values[i] != nullptr ? values[i] : "<null>");
  return out;
}

using IsamRead = read_fixture;

TEST_F(IsamRead, OneReadGivesWhatTheLengthWordAndTheReadGave) {
  // Note sizes around what one read holds (512 bytes with the length word)
  // and far beyond it.
  const int sizes[] = {0, 1, 500, 502, 503, 504, 505, 506, 1000, 32000};
  for (int size : sizes) {
    const std::string t = "t" + std::to_string(size);
    const std::string note(static_cast<size_t>(size), 'n');
    const char* v[] = {" ", t.c_str(), note.c_str()};
    ASSERT_EQ(isamadd(db, title, v), 1);
  }
  for (int size : sizes) {
    SCOPED_TRACE(size);
    const std::string t = "t" + std::to_string(size);
    const char* k[] = {t.c_str()};
    ASSERT_EQ(isamfind(db, title, k), 2);
    const int stored = 1 + 1 + static_cast<int>(t.size()) + 1 + size + 1;
    for (int buffer_size : {32767, stored + 1, stored, stored - 1, 5}) {
      SCOPED_TRACE(buffer_size);
      // The application's idiom: the length, then a read with a buffer of
      // at most that many bytes.
      std::vector<char*> one(4), two(4);
      std::vector<char> a(32768), b(32768);
      int length = 0, word = 0;
      ASSERT_EQ(isamreclen(db, title, &word), 1);
      EXPECT_EQ(word, stored);
      ASSERT_EQ(isamread(db, title, one.data(), a.data(), word < buffer_size ? word : buffer_size), 1);
      ASSERT_EQ(isamreadrecord(db, title, two.data(), b.data(), buffer_size, &length), 1);
      EXPECT_EQ(length, word);
      EXPECT_EQ(texts(one.data()), texts(two.data()));
      // isamread alone keeps buffer_size - 1 bytes at most.
      ASSERT_EQ(isamread(db, title, one.data(), a.data(), buffer_size), 1);
      const std::string whole = std::string(" ") + '\0' + t + '\0' + std::string(static_cast<size_t>(size), 'n') + '\0';
      const size_t kept = static_cast<size_t>(stored < buffer_size ? stored : buffer_size - 1);
      EXPECT_EQ(std::string(a.data(), kept), whole.substr(0, kept));
      EXPECT_EQ(a[kept], 0);
    }
  }
}

TEST_F(IsamRead, AFileEndingInsideTheRecordIsAReadError) {
  for (int size : {100, 2000}) {
    SCOPED_TRACE(size);
    const std::string t = "cut" + std::to_string(size);
    const std::string note(static_cast<size_t>(size), 'n');
    const char* v[] = {" ", t.c_str(), note.c_str()};
    ASSERT_EQ(isamadd(db, title, v), 1);
    const std::string host = drive.at("NOTES.DB");
    const std::string d = read_host_file(host);
    ASSERT_EQ(truncate(host.c_str(), static_cast<off_t>(d.size() - 10)), 0);
    const char* k[] = {t.c_str()};
    ASSERT_EQ(isamfind(db, title, k), 2);
    std::vector<char*> values(4);
    int length = 0;
    EXPECT_EQ(isamreadrecord(db, title, values.data(), buffer.data(), 32767, &length), -1);
    EXPECT_EQ(isamerr, 7);
    EXPECT_EQ(isamread(db, title, values.data(), buffer.data(), 32767), -1);
    EXPECT_EQ(isamerr, 7);
  }
}

// A walk after isamreadahead reads what a walk without it reads, with
// records across the 64 KB pieces it reads the data file in and in the part
// after the last whole piece; and the walk makes no record read of its own
// from the file (the file changed behind the walk's back does not show).
TEST_F(IsamRead, AWalkAfterTheReadAheadReadsTheSameRecordsFromMemory) {
  std::vector<std::string> notes;
  for (int i = 0; i < 700; ++i) {
    const std::string t = "t" + std::to_string((i * 7919) % 700);
    const std::string note(static_cast<size_t>(100 + (i * 37) % 900), static_cast<char>('a' + i % 26));
    const char* v[] = {" ", t.c_str(), note.c_str()};
    ASSERT_EQ(isamadd(db, title, v), 1);
  }
  isamclose(db);
  const std::string data = read_host_file(drive.at("NOTES.DB"));
  ASSERT_GT(data.size(), 5u * 65536) << "several pieces and a part one";
  ASSERT_NE(data.size() % 65536, 0u);
  const auto walk = [&](bool ahead, bool change_behind) {
    isam_db* r = isamopenread("C:\\NOTES", nullptr);
    EXPECT_NE(r, nullptr);
    std::vector<std::string> seen;
    if (r == nullptr) return seen;
    if (ahead) isamreadahead(r);
    if (change_behind) {
      // Every record's text in the whole pieces changes on the disk.
      std::string other = data;
      for (size_t i = 0; i < other.size() / 65536 * 65536; ++i)
        if (other[i] >= 'a' && other[i] <= 'z') other[i] = static_cast<char>(other[i] - 'a' + 'A');
      write_host_file(drive.at("NOTES.DB"), other);
    }
    isam_index* ix = isamindex(r, "Title");
    char* values[4];
    for (int k = isamfirst(r, ix); k == 1; k = isamnext(r, ix)) {
      EXPECT_EQ(isamread(r, ix, values, buffer.data(), static_cast<int>(buffer.size())), 1);
      seen.push_back(texts(values)[1] + "/" + texts(values)[2]);
    }
    isamclose(r);
    write_host_file(drive.at("NOTES.DB"), data);
    return seen;
  };
  const std::vector<std::string> plain = walk(false, false);
  ASSERT_EQ(plain.size(), 700u);
  EXPECT_EQ(walk(true, false), plain);
  const std::vector<std::string> remembered = walk(true, true);
  ASSERT_EQ(remembered.size(), plain.size());
  size_t from_memory = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    // A record wholly in the whole pieces comes from memory; one reaching
    // into the part after them is read from the file as a whole.
    if (remembered[i] == plain[i]) ++from_memory;
  }
  EXPECT_GT(from_memory, plain.size() * 3 / 4) << "most records come from memory";
  EXPECT_LT(from_memory, plain.size()) << "those in the part at the end come from the changed file";
  db = isamopen("C:\\NOTES", nullptr);  // for TearDown
}

}  // namespace
