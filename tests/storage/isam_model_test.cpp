// Model test of the record manager: long random runs of add, delete, find,
// next, prev and marks over a database with two indexes, checked against
// std containers and by the database verifier every few steps, with a close
// and reopen in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/isam/isam_internal.h"
#include "storage/verify/db_check.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};
const char* const NOTE_KEY[] = {"Note", "Title", nullptr};

struct rec {
  std::string title, note;
  int32_t address;
};

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

struct model_run {
  temp_drive drive;
  std::mt19937 rng;
  isam_db* db = nullptr;
  isam_index* title = nullptr;
  isam_index* note = nullptr;
  std::vector<rec> records;  // the model: every live record
  std::vector<char> buffer = std::vector<char>(32768);
  int pool_of_titles;

  model_run(unsigned seed, int titles) : rng(seed), pool_of_titles(titles) {}

  void open() {
    db = isamopen("C:\\MODEL", nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isamerr, 0);
    title = isamindex(db, "Title");
    note = isamindex(db, "Note");
    ASSERT_TRUE(title && note);
  }

  std::string random_text(int max_len) {
    static const char alphabet[] = "abcABC \x82\xa0\x88\x9f";
    int len = std::uniform_int_distribution<int>(0, max_len)(rng);
    std::string s;
    for (int i = 0; i < len; ++i) {
      char c = alphabet[std::uniform_int_distribution<int>(0, 6)(rng)];
      if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
        s += i % 2 ? "\x82\xa0" : "\x88\x9f";  // a double-byte character
        ++i;
      } else {
        s += c;
      }
    }
    return s;
  }

  // Model order of an index over (key text folded, address).
  std::vector<const rec*> order(bool by_note) {
    std::vector<const rec*> out;
    for (const auto& r : records) out.push_back(&r);
    std::sort(out.begin(), out.end(), [&](const rec* a, const rec* b) {
      std::string ka = by_note ? upper(a->note) + '\0' + upper(a->title) : upper(a->title);
      std::string kb = by_note ? upper(b->note) + '\0' + upper(b->title) : upper(b->title);
      // Values end with a zero byte, so a shorter value sorts first.
      if (ka != kb) return std::lexicographical_compare(
          ka.begin(), ka.end(), kb.begin(), kb.end(),
          [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
      return a->address < b->address;
    });
    return out;
  }

  int32_t address_at(isam_index* ix) {
    int32_t a = 0;
    EXPECT_EQ(cbtcurrent(ix->handle, &a), 1);
    return a;
  }

  void add() {
    rec r{pool_of_titles > 0 ? "t" + std::to_string(std::uniform_int_distribution<int>(0, pool_of_titles)(rng))
                             : random_text(40),
          random_text(60), 0};
    if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) r.title = random_text(3);
    const char* v[] = {" ", r.title.c_str(), r.note.c_str()};
    isam_index* via = std::uniform_int_distribution<int>(0, 1)(rng) ? title : note;
    ASSERT_EQ(isamadd(db, via, v), 1) << isamerr;
    ASSERT_EQ(via->state, 1);
    r.address = address_at(via);
    for (const auto& o : records) ASSERT_NE(o.address, r.address) << "an address in use was given again";
    records.push_back(r);
  }

  void remove() {
    if (records.empty()) return;
    isam_index* via = std::uniform_int_distribution<int>(0, 1)(rng) ? title : note;
    auto ord = order(via == note);
    size_t k = std::uniform_int_distribution<size_t>(0, ord.size() - 1)(rng);
    const rec* victim = ord[k];
    // Position by find and steps, as the application does.
    std::string key1 = via == note ? victim->note : victim->title;
    std::vector<const char*> keys = {key1.c_str(), victim->title.c_str()};
    int r = isamfind(db, via, keys.data());
    ASSERT_EQ(r, 2);
    while (address_at(via) != victim->address) ASSERT_EQ(isamnext(db, via), 1);
    ASSERT_EQ(isamdelete(db, via, buffer.data()), 1) << isamerr;
    // The index moves on to the record that followed in its order.
    if (k + 1 < ord.size()) {
      ASSERT_EQ(via->state, 1);
      EXPECT_EQ(address_at(via), ord[k + 1]->address);
    } else {
      EXPECT_EQ(via->state, -3);
    }
    records.erase(std::find_if(records.begin(), records.end(), [&](const rec& x) { return x.address == victim->address; }));
  }

  void walk(isam_index* ix, bool by_note) {
    auto ord = order(by_note);
    size_t i = 0;
    for (int r = isamfirst(db, ix); r == 1; r = isamnext(db, ix), ++i) {
      ASSERT_LT(i, ord.size());
      ASSERT_EQ(address_at(ix), ord[i]->address) << "forward walk, position " << i;
    }
    ASSERT_EQ(i, ord.size());
    ASSERT_EQ(ix->state, -3);
    i = ord.size();
    for (int r = isamlast(db, ix); r == 1; r = isamprev(db, ix)) {
      ASSERT_GT(i, 0u);
      --i;
      ASSERT_EQ(address_at(ix), ord[i]->address) << "backward walk";
    }
    ASSERT_EQ(i, 0u);
    ASSERT_EQ(ix->state, -2);
  }

  void marks() {
    if (records.empty()) return;
    auto ord = order(false);
    size_t k = std::uniform_int_distribution<size_t>(0, ord.size() - 1)(rng);
    const char* key[] = {ord[k]->title.c_str()};
    ASSERT_EQ(isamfind(db, title, key), 2);
    while (address_at(title) != ord[k]->address) ASSERT_EQ(isamnext(db, title), 1);
    ASSERT_EQ(isamsetmark(db, title, 1), 1);
    int32_t marked = ord[k]->address;
    // Changes elsewhere move entries between leaves. The mark follows its
    // entry, except that an entry passed to the left neighbour leaves the
    // positions on its slot to the entries after it: the mark may move on.
    for (int i = 0; i < 5; ++i) add();
    isamlast(db, title);
    ASSERT_EQ(isamgomark(db, title, 1), 1);
    auto now = order(false);
    auto at_mark = std::find_if(now.begin(), now.end(), [&](const rec* r) { return r->address == address_at(title); });
    auto at_marked = std::find_if(now.begin(), now.end(), [&](const rec* r) { return r->address == marked; });
    ASSERT_NE(at_mark, now.end());
    EXPECT_GE(at_mark - now.begin(), at_marked - now.begin()) << "a mark never moves backwards";
  }

  void check() {
    db_check_result res = db_check(db);
    ASSERT_TRUE(res.faults.empty()) << res.faults.front();
    ASSERT_EQ(res.stats.records, static_cast<long>(records.size()));
  }

  void run(int steps) {
    ASSERT_NE(isamcreate("C:\\MODEL", 512, FIELDS, nullptr), nullptr);
    ASSERT_EQ(isamcreateindex(isam_databases, "Title", TITLE_KEY, buffer.data(), nullptr), 1);
    ASSERT_EQ(isamcreateindex(isam_databases, "Note", NOTE_KEY, buffer.data(), nullptr), 1);
    ASSERT_EQ(isamclose(isam_databases), 1);
    open();
    for (int step = 0; step < steps; ++step) {
      int op = std::uniform_int_distribution<int>(0, 9)(rng);
      // Grow for the first half, then shrink, so the file empties and refills.
      bool growing = step % 400 < 250;
      if (op < (growing ? 6 : 3)) add();
      else if (op < 9) remove();
      else marks();
      if (::testing::Test::HasFatalFailure()) return;
      if (step % 40 == 0) check();
      if (step % 100 == 0) {
        walk(title, false);
        walk(note, true);
      }
      if (step == steps / 2) {
        ASSERT_EQ(isamclose(db), 1);
        open();
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
    check();
    walk(title, false);
    walk(note, true);
    isamclose(db);
    isamexit();
  }
};

TEST(IsamModel, RandomRunsAgreeWithTheModel) {
  for (unsigned seed : {1u, 2u, 3u}) {
    model_run m(seed, 0);
    m.run(1000);
    if (::testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "seed " << seed;
      return;
    }
  }
}

TEST(IsamModel, HundredsOfIdenticalTitles) {
  model_run m(11, 2);  // titles t0, t1, t2 only
  m.run(1200);
  if (::testing::Test::HasFatalFailure()) ADD_FAILURE() << "seed 11";
}

}  // namespace
