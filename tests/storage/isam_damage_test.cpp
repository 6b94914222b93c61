// Damaged database files: byte flips and truncations of the index file and
// the data file, followed by opening, walking, finding, reading, adding and
// deleting. Every outcome must be a result or an error, never a crash, an
// access outside a buffer (the sanitizers watch) or an endless walk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "storage/isam/isam_internal.h"
#include "storage/verify/db_check.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

// A database of 300 notes, some deleted, so the files hold several tree
// levels, free blocks and free chunks.
void make_database(const std::string& name) {
  isam_db* db = isamcreate(name.c_str(), 512, FIELDS, nullptr);
  ASSERT_NE(db, nullptr);
  static char buffer[32768];
  ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer, nullptr), 1);
  isam_index* title = isamindex(db, "Title");
  for (int i = 0; i < 300; ++i) {
    std::string t = "title " + std::to_string(i * 37 % 300) + (i % 3 ? "abc" : "ABC");
    std::string n(static_cast<size_t>(i % 50), 'n');
    const char* v[] = {" ", t.c_str(), n.c_str()};
    ASSERT_EQ(isamadd(db, title, v), 1);
  }
  for (int i = 0; i < 300; i += 4) {
    std::string t = "title " + std::to_string(i * 37 % 300) + (i % 3 ? "abc" : "ABC");
    const char* k[] = {t.c_str()};
    if (isamfind(db, title, k) == 2) {
      ASSERT_EQ(isamdelete(db, title, buffer), 1);
    }
  }
  ASSERT_EQ(isamclose(db), 1);
}

// Everything a caller does with a database, bounded so that no loop of the
// test itself can run for ever.
void exercise(const std::string& name) {
  isam_db* db = isamopen(name.c_str(), nullptr);
  if (db == nullptr) return;
  static char buffer[32768];
  char* values[4];
  db_check(db);
  isam_index* title = isamindex(db, "Title");
  isam_index* phys = isamindex(db, "Physical Index");
  if (phys != nullptr) {
    int steps = 0;
    for (int r = isamfirst(db, phys); r == 1 && steps < 2000; r = isamnext(db, phys), ++steps) {
      int len = 0;
      if (isamreclen(db, phys, &len) == 1 && len > 0) isamread(db, phys, values, buffer, len < 32767 ? len : 32767);
    }
  }
  if (title != nullptr) {
    int steps = 0;
    for (int r = isamfirst(db, title); r == 1 && steps < 2000; r = isamnext(db, title), ++steps) {
      int len = 0;
      if (isamreclen(db, title, &len) == 1 && len > 0) isamread(db, title, values, buffer, len < 32767 ? len : 32767);
    }
    steps = 0;
    for (int r = isamlast(db, title); r == 1 && steps < 2000; r = isamprev(db, title), ++steps) {
    }
    const char* k[] = {"title 1"};
    if (isamfind(db, title, k) != -1 && title->state == 1) isamdelete(db, title, buffer);
    const char* v[] = {" ", "a new title", "a new note"};
    isamadd(db, title, v);
  }
  isamclose(db);
}

TEST(IsamDamage, FlippedAndTruncatedFilesGiveErrorsNotCrashes) {
  temp_drive drive;
  make_database("C:\\GOOD");
  const std::string good_db = read_host_file(drive.at("GOOD.DB"));
  const std::string good_idx = read_host_file(drive.at("GOOD.IDX"));
  ASSERT_GT(good_idx.size(), 4096u);
  const char* seed_text = std::getenv("JEV_SEED");
  const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::atoi(seed_text)) : 2026u;
  std::mt19937 rng(seed);
  const int rounds = std::getenv("JEV_ROUNDS") != nullptr ? std::atoi(std::getenv("JEV_ROUNDS")) : 300;
  for (int round = 0; round < rounds; ++round) {
    std::string db = good_db, idx = good_idx;
    std::string& target = round % 3 == 0 ? db : idx;
    int kind = std::uniform_int_distribution<int>(0, 3)(rng);
    if (kind == 3) {
      target.resize(std::uniform_int_distribution<size_t>(0, target.size() - 1)(rng));
    } else {
      int flips = kind + 1;
      for (int f = 0; f < flips; ++f) {
        size_t at = std::uniform_int_distribution<size_t>(0, target.size() - 1)(rng);
        target[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
      }
    }
    write_host_file(drive.at("BAD.DB"), db);
    write_host_file(drive.at("BAD.IDX"), idx);
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    exercise("C:\\BAD");
    ASSERT_EQ(isam_databases, nullptr) << "every database was closed again";
  }
  isamexit();
}

}  // namespace
