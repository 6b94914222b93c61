// Model test of the whole tree: long random sequences of cbtinsert, cbtdelete
// and cbtreplace against an ordered std::set of (key, ref) under the handles'
// comparison. Trees grow, shrink to nothing and fill again, so freed blocks
// come back from the free chain. Every step checks the result against the
// model, that no block stays pinned, that the leaves hold the model, and the
// positions of several handles (cursor and the three mark slots): each stays
// on its entry, a position on a deleted or replaced entry moves on to the
// entry after it, and one on an entry that insertion passed to the left
// neighbour leaf moves on to the first entry after it that stayed. Mark slot
// 2 traces "BBB"/"AAA" when its leaf is emptied. The tree checker runs every
// few steps.
//
// A failure names its configuration and seed; JEV_SEED=n runs only seed n.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "storage/btree/node.h"
#include "support/tree_build.h"
#include "support/tree_probe.h"

namespace {

constexpr const char* PATH = "C:\\FULL.IDX";

int order(const tree_entry& a, const tree_entry& b) {
  int c = default_compare(key_bytes(a.key), key_length(a.key), key_bytes(b.key), key_length(b.key));
  if (c != 0) return c;
  return a.ref < b.ref ? -1 : (a.ref > b.ref ? 1 : 0);
}
// Equal under the comparison: an entry sharing an equal neighbour's text
// reads back that neighbour's bytes.
bool same_entry(const tree_entry& a, const tree_entry& b) { return order(a, b) == 0; }

struct entry_less {
  bool operator()(const tree_entry& a, const tree_entry& b) const { return order(a, b) < 0; }
};
using model_set = std::set<tree_entry, entry_less>;

std::string show(const tree_entry& e) { return show_entry(e); }

struct config {
  const char* name;
  int buffers;     // of 512 bytes
  int file_block;
  int max_key;
  int long_keys;   // percent of keys drawn near max_key
  int steps;
  int largest;     // the most entries a tree grows to before it shrinks
};
void PrintTo(const config& c, std::ostream* os) { *os << c.name; }

const config CONFIGS[] = {
    {"short keys", 5, 512, 40, 0, 4000, 420},
    {"mixed keys", 5, 512, 484, 8, 3000, 240},
    {"mixed keys, the smallest pool", 4, 512, 484, 8, 3000, 240},
    {"small blocks, deep trees", 5, 128, 100, 15, 3000, 260},
};

// What a position must be: on an entry, or exactly a position that is on
// none (before the first, after the last, an empty slot).
struct expectation {
  std::optional<tree_entry> on;
  position off;
};

enum op_kind { OP_INSERT, OP_DELETE, OP_REPLACE };

class full_model {
 public:
  full_model(const config& c, uint32_t seed) : cfg(c), rng(seed) {}

  void run() {
    btree_session session(cfg.buffers, 512);
    for (int n = 0; n < 3; ++n) {
      btree_handle* h = n == 0 ? cbtcreate(PATH, nullptr, cfg.file_block) : cbtopen(PATH, nullptr);
      ASSERT_NE(nullptr, h);
      handles.push_back(h);
      for (int s = -1; s < 3; ++s) want[{n, s}] = expectation{std::nullopt, slot(n, s)};
    }
    int emptied = 0;
    growing = true;
    target = draw(cfg.largest / 2, cfg.largest);
    for (int step = 0; step < cfg.steps && !::testing::Test::HasFatalFailure(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step) + ", " + std::to_string(model.size()) + " entries");
      one_step();
      if (::testing::Test::HasFatalFailure()) return;
      if (step % 5 == 0) check_tree();
      if (step % 9 == 0) aim_a_position();
      if (growing && static_cast<int>(model.size()) >= target) growing = false;
      if (!growing && model.empty()) {
        check_empty();
        ++emptied;
        growing = true;
        target = draw(cfg.largest / 2, cfg.largest);
      }
    }
    check_tree();
    EXPECT_GE(emptied, 1) << "the tree never emptied";
  }

 private:
  const config& cfg;
  std::mt19937 rng;
  std::vector<btree_handle*> handles;
  model_set model;
  std::map<std::pair<int, int>, expectation> want;  // (handle, slot -1..2)
  bool growing = true;
  int target = 0;

  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  position& slot(int h, int s) { return s < 0 ? handles[h]->current : handles[h]->saved[s]; }
  btree_handle* any_handle() { return handles[static_cast<size_t>(draw(0, 2))]; }

  // --- Drawing entries -----------------------------------------------------------------

  std::string text(int length) {
    static const char ALPHABET[] = "abcABCxyz019 -";
    std::string s;
    for (int n = 0; n < length; ++n) s += ALPHABET[draw(0, sizeof ALPHABET - 2)];
    return s;
  }
  std::string new_key() {
    if (draw(1, 100) <= cfg.long_keys) return text(draw(cfg.max_key * 3 / 4, cfg.max_key));
    return text(draw(0, 30) == 0 ? 0 : draw(1, std::min(cfg.max_key, 24)));
  }
  int32_t new_ref() { return draw(0, 3) == 0 ? draw(-3, 3) : draw(-100000, 100000); }
  // The same key in other letter cases: equal under the comparison.
  std::string recase(std::string key) {
    for (char& c : key)
      if (std::isalpha(static_cast<unsigned char>(c)) && draw(0, 1)) c ^= 0x20;
    return key;
  }
  const tree_entry& some_entry() {
    auto it = model.begin();
    std::advance(it, draw(0, static_cast<int>(model.size()) - 1));
    return *it;
  }
  // An entry near a stored one: the same key with another ref, or a key just
  // after it, so that it often lands in the same leaf.
  tree_entry near(const tree_entry& e) {
    switch (draw(0, 3)) {
      case 0: return {recase(e.key), new_ref()};
      case 1: return {e.key.substr(0, static_cast<size_t>(std::min(cfg.max_key - 1, 40))) + text(1), e.ref};
      case 2: return {e.key, e.ref + draw(1, 3)};
      default: return {new_key(), new_ref()};
    }
  }

  // --- Steps ---------------------------------------------------------------------------

  void one_step() {
    const int roll = draw(1, 100);
    const int inserts = model.empty() ? 100 : (growing ? 60 : 22);
    if (roll <= inserts) {
      tree_entry e = draw(0, 4) == 0 && !model.empty() ? near(some_entry()) : tree_entry{new_key(), new_ref()};
      if (!model.empty() && draw(0, 30) == 0) e = some_entry();  // already there
      do_insert(e, draw(0, 2) != 0);
    } else if (roll <= inserts + (100 - inserts) * 3 / 4) {
      tree_entry e = draw(0, 25) == 0 ? near(some_entry()) : some_entry();
      do_delete(e);
    } else {
      const tree_entry old = draw(0, 25) == 0 ? near(some_entry()) : some_entry();
      tree_entry to = draw(0, 1) ? near(old) : tree_entry{new_key(), new_ref()};
      if (draw(0, 30) == 0) to = some_entry();  // already there
      if (draw(0, 40) == 0) to = {recase(old.key), old.ref};  // equal to the old one
      do_replace(old, to, draw(0, 3) != 0);
    }
  }

  // Whether e has an equal key beside it inside the leaf it belongs in.
  bool equal_beside_in_leaf(const tree_entry& e) {
    if (handles[0]->file->root == 0) return false;
    key_arg k{key_bytes(e.key), key_length(e.key), e.ref, 0, 0};
    int32_t leaf = 0;
    int index = 0, found = 0;
    EXPECT_EQ(1, locate_leaf(handles[0], &k, &leaf, &index, &found));
    std::vector<uint8_t> n = block_bytes(handles[0], leaf);
    const int count = node_count(n.data());
    return (index < count && same_key(handles[0], &k, n.data(), index)) ||
           (index > 0 && same_key(handles[0], &k, n.data(), index - 1));
  }
  int32_t leaf_for(const tree_entry& e) {
    key_arg k{key_bytes(e.key), key_length(e.key), e.ref, 0, 0};
    int32_t leaf = 0;
    int index = 0, found = 0;
    EXPECT_EQ(1, locate_leaf(handles[0], &k, &leaf, &index, &found));
    return leaf;
  }

  void do_insert(const tree_entry& e, bool allow_dup) {
    SCOPED_TRACE("insert " + show(e) + (allow_dup ? " with duplicates" : ""));
    const bool present = model.count(e) > 0;
    const bool forbidden = !present && !allow_dup && equal_beside_in_leaf(e);
    note_leaves(nullptr, nullptr);
    const int32_t blocks = handles[0]->file->last_block;
    int r = cbtinsert(any_handle(), key_bytes(e.key), key_length(e.key), e.ref, allow_dup ? 1 : 0);
    ASSERT_EQ(0, pool_pinned());
    if (present || forbidden) {
      ASSERT_EQ(-1, r);
      ASSERT_EQ(present ? BT_DUPLICATE_PAIR : BT_DUPLICATE_KEY, btree_error);
      return check_positions(false, nullptr);
    }
    ASSERT_EQ(1, r) << "class " << btree_error << " at " << btree_error_at;
    model.insert(e);
    check_growth(blocks);
    check_positions(false, &e);
  }

  void do_delete(const tree_entry& e) {
    SCOPED_TRACE("delete " + show(e));
    const bool present = model.count(e) > 0;
    const std::string trace = present ? emptied_trace(e) : "";
    testing::internal::CaptureStderr();
    int r = cbtdelete(any_handle(), key_bytes(e.key), key_length(e.key), e.ref);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_EQ(0, pool_pinned());
    if (!present) {
      ASSERT_EQ(-1, r);
      ASSERT_EQ("", printed);
      ASSERT_EQ(BT_NO_SUCH_PAIR, btree_error);
      return check_positions(false, nullptr);
    }
    ASSERT_EQ(1, r) << "class " << btree_error << " at " << btree_error_at;
    ASSERT_EQ(trace, printed);
    move_on_from(e, nullptr);
    model.erase(e);
    check_positions(false, nullptr);
  }

  void do_replace(const tree_entry& from, const tree_entry& to, bool allow_dup) {
    SCOPED_TRACE("replace " + show(from) + " by " + show(to) + (allow_dup ? " with duplicates" : ""));
    const bool equal = same_entry(from, to);
    const bool exists = model.count(to) > 0;
    const bool forbidden = !allow_dup && !equal && !exists && equal_beside_in_leaf(to);
    const bool missing = model.count(from) == 0;
    const bool one_leaf = !equal && !exists && !forbidden && !missing && leaf_for(from) == leaf_for(to);
    const bool changes = !equal && !exists && !forbidden && !missing;
    if (one_leaf) note_leaves(&from, &to);
    const std::string trace = changes && !one_leaf ? emptied_trace(from) : "";
    const int32_t blocks = handles[0]->file->last_block;
    testing::internal::CaptureStderr();
    int r = cbtreplace(any_handle(), key_bytes(from.key), key_length(from.key), from.ref, key_bytes(to.key),
                       key_length(to.key), to.ref, allow_dup ? 1 : 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_EQ(0, pool_pinned());
    if (equal) {
      ASSERT_EQ(1, r);
      return check_positions(false, nullptr);
    }
    if (exists || forbidden || missing) {
      ASSERT_EQ(-1, r);
      ASSERT_EQ("", printed);
      ASSERT_EQ(exists ? BT_DUPLICATE_PAIR : (forbidden ? BT_DUPLICATE_KEY : BT_NO_SUCH_PAIR), btree_error);
      return check_positions(false, nullptr);
    }
    ASSERT_EQ(1, r) << "class " << btree_error << " at " << btree_error_at;
    ASSERT_EQ(trace, printed);
    move_on_from(from, &to);
    model.erase(from);
    model.insert(to);
    check_growth(blocks);
    // Within one leaf nothing but the removal precedes the insertion, so the
    // leaves before the call tell where entries were; across leaves merges
    // may have moved them first.
    check_positions(!one_leaf, &to);
  }

  // --- Positions -----------------------------------------------------------------------

  // The number of a leaf along the chain, -1 when it is no leaf of the tree.
  int leaf_number(int32_t leaf) {
    const std::vector<int32_t> chain = leaf_chain(handles[0]);
    auto it = std::find(chain.begin(), chain.end(), leaf);
    return it == chain.end() ? -1 : static_cast<int>(it - chain.begin());
  }

  // The first entry of the leaves after `leaf`, `added` passed over.
  expectation first_after_leaf(int32_t leaf, const tree_entry* added) {
    for (int32_t b = node_next(block_bytes(handles[0], leaf).data()); b != 0;) {
      std::vector<uint8_t> n = block_bytes(handles[0], b);
      for (int i = 0; i < node_count(n.data()); ++i) {
        std::optional<tree_entry> e = entry_at(handles[0], position{1, b, static_cast<int16_t>(i)});
        if (!(added && same_entry(*e, *added))) return {e, {}};
      }
      b = node_next(n.data());
    }
    return {std::nullopt, position{-3, -1, -1}};
  }

  // The lines mark slot 2 prints when deleting e empties its leaf.
  std::string emptied_trace(const tree_entry& e) {
    std::vector<uint8_t> leaf = block_bytes(handles[0], leaf_for(e));
    if (node_count(leaf.data()) != 1) return "";
    std::string out;
    for (int n = 0; n < 3; ++n)
      if (want[{n, 2}].on && same_entry(*want[{n, 2}].on, e)) out += node_next(leaf.data()) != 0 ? "BBB\n" : "AAA\n";
    return out;
  }

  // Before an insertion: the leaf of every entry a position stands on. A
  // position on `from`, which goes, will stand on the entry after it (not
  // `to`): that entry's leaf is noted for it.
  std::map<std::pair<int, int>, int32_t> leaf_before;
  void note_leaves(const tree_entry* from, const tree_entry* to) {
    leaf_before.clear();
    for (auto& [key, w] : want) {
      if (!w.on) continue;
      if (from && same_entry(*w.on, *from)) {
        auto next = model.upper_bound(*from);
        if (next != model.end() && same_entry(*next, *to)) ++next;
        if (next != model.end()) leaf_before[key] = leaf_for(*next);
      } else {
        leaf_before[key] = slot(key.first, key.second).block;
      }
    }
  }

  // Positions on e go on to the entry after it (never to `added`), or after
  // the last entry.
  void move_on_from(const tree_entry& e, const tree_entry* added) {
    for (auto& [key, w] : want) {
      if (!w.on || !same_entry(*w.on, e)) continue;
      auto next = model.upper_bound(e);
      if (next != model.end() && added && same_entry(*next, *added)) ++next;
      if (next == model.end()) w = expectation{std::nullopt, position{-3, -1, -1}};
      else w.on = *next;
    }
  }

  // Checks every position against its expectation after an insertion of
  // `added` (or none). An entry that the insertion passed to its left
  // neighbour leaf moves the positions on it on to the first entry after it
  // that is not in that leaf. The leaves noted before the call tell exactly
  // which entries were passed; with `loose` instead, a position may have
  // moved on that way.
  void check_positions(bool loose, const tree_entry* added) {
    for (auto& [key, w] : want) {
      SCOPED_TRACE("handle " + std::to_string(key.first) + " slot " + std::to_string(key.second));
      const position& p = slot(key.first, key.second);
      std::optional<tree_entry> at = entry_at(handles[0], p);
      expectation next = w;
      if (w.on && added) {
        const bool stayed = at && same_entry(*at, *w.on);
        const int32_t now = stayed ? p.block : leaf_for(*w.on);
        bool passed = !stayed && loose;
        if (!loose && now != leaf_before[key]) {
          const int was = leaf_number(leaf_before[key]);
          ASSERT_GE(was, 0) << "a leaf vanished during an insertion";
          passed = leaf_number(now) < was;
        }
        if (passed) next = first_after_leaf(now, added);
      }
      if (next.on) {
        ASSERT_TRUE(at.has_value()) << show_position(p) << " should be on " << show(*next.on);
        ASSERT_TRUE(same_entry(*at, *next.on)) << show(*at) << " should be " << show(*next.on);
      } else {
        ASSERT_TRUE(same_position(next.off, p)) << show_position(p) << " should be " << show_position(next.off);
      }
      w = next;
    }
  }

  // Puts a random position on a random entry, before the first or after the
  // last, sometimes by moving the cursor there.
  void aim_a_position() {
    if (model.empty()) return;
    const int n = draw(0, 2), s = draw(-1, 2);
    btree_handle* h = handles[static_cast<size_t>(n)];
    const position keep = h->current;
    const int how = draw(0, 9);
    std::optional<tree_entry> on;
    int32_t ref = 0;
    if (how == 0) {
      h->current = position{-2, -1, -1};
    } else if (how == 1) {
      ASSERT_EQ(1, cbtlast(h, &ref));
      ASSERT_EQ(-3, cbtnext(h, &ref));
    } else {
      const tree_entry e = some_entry();
      ref = e.ref;
      ASSERT_EQ(2, cbtfindexact(h, key_bytes(e.key), key_length(e.key), &ref)) << show(e);
      on = e;
      if (how == 2) {  // one step on, as the model says
        auto it = model.upper_bound(e);
        ASSERT_EQ(it == model.end() ? -3 : 1, cbtnext(h, &ref));
        on = it == model.end() ? std::nullopt : std::optional<tree_entry>(*it);
      }
    }
    if (s >= 0) {
      ASSERT_EQ(1, cbtsetmark(h, s));
      h->current = keep;
    }
    want[{n, s}] = expectation{on, slot(n, s)};
  }

  // --- Whole tree ----------------------------------------------------------------------

  // When the file had to grow, no free block was left to take.
  void check_growth(int32_t blocks_before) {
    if (handles[0]->file->last_block > blocks_before) {
      ASSERT_EQ(0, handles[0]->file->free_head);
    }
  }

  void check_tree() {
    tree_check_result c = tree_check(handles[0]);
    ASSERT_TRUE(c.ok) << c.message;
    const std::vector<tree_entry> expected(model.begin(), model.end());
    ASSERT_EQ(expected.size(), c.entries.size());
    auto [m, t] = std::mismatch(expected.begin(), expected.end(), c.entries.begin(), same_entry);
    ASSERT_TRUE(m == expected.end()) << "entry " << (m - expected.begin()) << " is " << show(*t) << ", not "
                                     << show(*m);
  }

  void check_empty() {
    const index_file* f = handles[0]->file;
    ASSERT_EQ(0, f->root);
    ASSERT_EQ(0, f->height);
    ASSERT_EQ(0, f->first_leaf);
    ASSERT_EQ(0, f->last_leaf);
    tree_check_result c = tree_check(handles[0]);
    ASSERT_TRUE(c.ok) << c.message;
    ASSERT_EQ(f->last_block, c.free_blocks) << "every block waits on the free chain";
  }
};

// The seeds run for every configuration, one test each; JEV_SEED=n runs
// seed n instead.
std::vector<uint32_t> model_seeds() {
  if (const char* s = std::getenv("JEV_SEED")) return {static_cast<uint32_t>(std::strtoul(s, nullptr, 10))};
  return {11, 12, 13};
}

using model_param = std::tuple<config, uint32_t>;

class FullModel : public ::testing::TestWithParam<model_param> {};

using BtreeFullModel = FullModel;

TEST_P(BtreeFullModel, TreeMatchesTheModelThroughGrowthAndShrinking) {
  const auto& [cfg, seed] = GetParam();
  SCOPED_TRACE(std::string(cfg.name) + ", seed " + std::to_string(seed) + " (replay: JEV_SEED=" +
               std::to_string(seed) + ")");
  full_model(cfg, seed).run();
  if (HasFailure()) std::fprintf(stderr, "failing seed: %u (%s)\n", seed, cfg.name);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BtreeFullModel, ::testing::Combine(::testing::ValuesIn(CONFIGS), ::testing::ValuesIn(model_seeds())),
                         [](const ::testing::TestParamInfo<model_param>& info) {
                           std::string name = std::get<0>(info.param).name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_seed_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
