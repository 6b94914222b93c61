// Reading the current record with its length word in one read: records
// shorter and longer than what one read takes, buffers smaller than the
// record, and a file that ends inside a record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "storage/isam/isam_internal.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

struct read_fixture : ::testing::Test {
  temp_drive drive;
  isam_db* db = nullptr;
  isam_index* title = nullptr;
  std::vector<char> buffer = std::vector<char>(32768);
  void SetUp() override {
    db = isamcreate("C:\\NOTES", 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer.data(), nullptr), 1);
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

}  // namespace
