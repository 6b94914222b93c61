// The checker's walk of the data file: records at the edges of the window it
// reads the file through are checked whole, from the file's own bytes; an
// index key whose address holds no record is named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "storage/isam/isam_internal.h"
#include "storage/verify/db_check.h"
#include "storage/verify/file_window.h"
#include "support/temp_dir.h"
#include "support/window_edges.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

void put_bytes(const std::string& host, int64_t at, const std::string& bytes) {
  const int fd = open(host.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

int16_t word_at(const std::string& host, int64_t at) {
  const std::string d = read_host_file(host);
  return static_cast<int16_t>(static_cast<uint8_t>(d[static_cast<size_t>(at)]) |
                              (static_cast<uint8_t>(d[static_cast<size_t>(at) + 1]) << 8));
}

void put_word(const std::string& host, int64_t at, int16_t w) {
  put_bytes(host, at, std::string{static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)});
}

std::string faults_text(const db_check_result& r) {
  std::string s;
  for (const auto& f : r.faults) s += f + "\n";
  return s;
}

struct check_fixture : ::testing::Test {
  temp_drive drive;
  isam_db* db = nullptr;
  isam_index* title = nullptr;
  char buffer[32768];

  void SetUp() override {
    db = isamcreate("C:\\CHECK", 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr) << isamerr;
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer, nullptr), 1) << isamerr;
    title = isamindex(db, "Title");
    ASSERT_NE(title, nullptr);
  }
  void TearDown() override {
    if (db != nullptr) isamclose(db);
    isamexit();
  }
  std::string data() { return drive.at("CHECK.DB"); }
  // The address of the record with this Title.
  int32_t address_of(const std::string& t) {
    const char* k[] = {t.c_str()};
    EXPECT_EQ(isamfind(db, title, k), 2) << t;
    int32_t a = -1;
    EXPECT_EQ(cbtcurrent(isamhandle(title), &a), 1);
    return a;
  }
};

using IsamDbCheck = check_fixture;

TEST_F(IsamDbCheck, RecordsAtTheWindowsEdgesAreCheckedWhole) {
  const window_edges edges = lay_out_window_edges(db, title, static_cast<int64_t>(file_window::SIZE));
  ASSERT_FALSE(edges.bases.empty());
  const db_check_result sound = db_check(db);
  EXPECT_TRUE(sound.faults.empty()) << faults_text(sound);
  EXPECT_EQ(sound.stats.free_chunks, 1);
  long records = 0;
  for (int r = isamfirst(db, title); r == 1; r = isamnext(db, title)) ++records;
  EXPECT_EQ(sound.stats.records, records);

  // The zero byte that ends a record's Note, at an edge or past it, made a
  // letter: the record is named, so its last byte was read from the file.
  // Read from the window instead, it would be a byte past the window's end
  // (the sanitizers watch).
  const std::vector<int64_t>& b = edges.bases;
  struct at_edge {
    const char* what;
    int64_t record;
  } cases[] = {
      {"ending at the edge", edges.ends_at_edge},
      {"ending one byte past the edge", b[2]},
      {"its length word cut by the edge", b[3]},
      {"its length word the last two bytes before the edge", b[4]},
      {"across the edge", b[6]},
  };
  for (const at_edge& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t last = c.record + 2 + word_at(data(), c.record) - 1;
    ASSERT_EQ(read_host_file(data())[static_cast<size_t>(last)], '\0');
    put_bytes(data(), last, "x");
    const db_check_result r = db_check(db);
    EXPECT_EQ(r.faults, std::vector<std::string>{"data file at " + std::to_string(c.record) +
                                                 ": field 3 not terminated within the record"});
    put_bytes(data(), last, std::string(1, '\0'));
  }
  EXPECT_TRUE(db_check(db).faults.empty());
}

TEST_F(IsamDbCheck, AKeyThatNamesNoRecordIsNamed) {
  // The data file changed under the index: the record a Title key names is
  // marked free, or the record before it claims its bytes.
  struct damage {
    const char* what;
    void (*apply)(const std::string& host, int32_t before, int32_t named);
  } cases[] = {
      {"the record marked free",
       [](const std::string& h, int32_t, int32_t named) {
         put_word(h, named, static_cast<int16_t>(-word_at(h, named)));
       }},
      {"the record before it claims its bytes",
       [](const std::string& h, int32_t before, int32_t named) {
         ASSERT_EQ(before + 2 + word_at(h, before), named) << "adjacent records";
         put_word(h, before, static_cast<int16_t>(word_at(h, before) + 2 + word_at(h, named)));
       }},
  };
  for (int i = 0; i < 20; ++i) {
    const std::string t = std::string("t").append(std::to_string(10 + i)), note(static_cast<size_t>(i * 7), 'n');
    const char* v[] = {" ", t.c_str(), note.c_str()};
    ASSERT_EQ(isamadd(db, title, v), 1) << isamerr;
  }
  ASSERT_TRUE(db_check(db).faults.empty());
  const std::string saved = read_host_file(data());
  const int32_t before = address_of("t19"), named = address_of("t20");
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    c.apply(data(), before, named);
    const db_check_result r = db_check(db);
    std::vector<std::string> no_record;
    for (const std::string& f : r.faults)
      if (f.find("names no record") != std::string::npos) no_record.push_back(f);
    EXPECT_EQ(no_record, std::vector<std::string>{"index Title, record " + std::to_string(named) +
                                                  ": the key names no record"})
        << faults_text(r);
    write_host_file(data(), saved);
    ASSERT_TRUE(db_check(db).faults.empty());
  }
}

}  // namespace
