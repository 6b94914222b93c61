// Model test of insertion: long random sequences of cbtinsert checked against
// an ordered std::set of (key, ref) under the handles' comparison. Every step
// checks the result against the model (success, class 17 only where an equal
// key is a neighbour inside the leaf, class 18 for a present pair) and that no
// block stays pinned; every few steps the tree checker runs; marks in all
// three slots and the cursors of several handles on the file must stay on
// their entries; full walks forwards and backwards must give the model.
//
// A failure names its configuration and seed; JEV_SEED=n runs seed n alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "storage/btree/insert.h"
#include "support/tree_build.h"

namespace {

constexpr const char* PATH = "C:\\MODEL.IDX";

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int16_t length_of(const std::string& s) { return static_cast<int16_t>(s.size()); }

// The order of entries under the default comparison, then refs signed.
int order(const tree_entry& a, const tree_entry& b) {
  int c = default_compare(bytes_of(a.key), length_of(a.key), bytes_of(b.key), length_of(b.key));
  if (c != 0) return c;
  return a.ref < b.ref ? -1 : (a.ref > b.ref ? 1 : 0);
}
struct entry_less {
  bool operator()(const tree_entry& a, const tree_entry& b) const { return order(a, b) < 0; }
};
using model_set = std::set<tree_entry, entry_less>;

bool same_key(const std::string& a, const std::string& b) {
  return default_compare(bytes_of(a), length_of(a), bytes_of(b), length_of(b)) == 0;
}

// Equal under the comparison: an entry that shares its text with an equal
// neighbour reads back that neighbour's bytes.
bool same_entry(const tree_entry& a, const tree_entry& b) { return a.ref == b.ref && same_key(a.key, b.key); }

std::string show(const tree_entry& e) {
  std::string out = "(\"";
  for (char c : e.key.substr(0, 24)) out += (c >= 32 && c < 127) ? c : '?';
  return out + (e.key.size() > 24 ? "...\"" : "\"") + " len " + std::to_string(e.key.size()) + ", " +
         std::to_string(e.ref) + ")";
}

struct config {
  const char* name;
  int buffers;
  int file_block;   // the pool has 512-byte blocks
  int max_key;      // longest key drawn
  int long_keys;    // percent of keys drawn long (near max_key)
  int steps;
};

const config CONFIGS[] = {
    {"mixed keys, five buffers", 5, 512, 484, 10, 2500},
    {"mixed keys, the smallest pool", 4, 512, 484, 10, 2000},
    {"long keys, tall trees", 5, 512, 484, 70, 1200},
    {"small blocks, deep trees", 5, 128, 100, 20, 2500},
};

// Every leaf entry with its place: leaf block, slot, and the leaf's number
// along the chain.
struct placed {
  tree_entry entry;
  int32_t block;
  int slot;
  int leaf_number;
};

class model_run {
 public:
  model_run(const config& c, uint32_t seed) : cfg(c), rng(seed) {}

  void run() {
    btree_session session(cfg.buffers, 512);
    btree_handle* first = cbtcreate(PATH, nullptr, cfg.file_block);
    ASSERT_NE(nullptr, first);
    handles.push_back(first);
    for (int n = 0; n < 2; ++n) {
      btree_handle* h = cbtopen(PATH, nullptr);
      ASSERT_NE(nullptr, h);
      handles.push_back(h);
    }
    walker = cbtopen(PATH, nullptr);  // walks the tree; its own cursor is not tracked
    ASSERT_NE(nullptr, walker);
    for (btree_handle* h : handles)
      for (int s = -1; s < 3; ++s) {
        expected[{h, s}] = std::nullopt;
        not_on_entry[{h, s}] = slot_of(h, s);
      }

    for (int step = 0; step < cfg.steps && !::testing::Test::HasFatalFailure(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      if (pending.empty()) refill();
      tree_entry e = pending.back();
      pending.pop_back();
      insert_one(e, std::uniform_int_distribution<int>(0, 2)(rng) != 0);
      if (::testing::Test::HasFatalFailure()) return;
      check_positions();
      if (step % 7 == 0) aim_a_position();
      if (step % 11 == 0) check_tree();
      if (step % 250 == 0) check_walks();
    }
    check_tree();
    check_walks();
    EXPECT_GE(model.size(), static_cast<size_t>(cfg.steps / 3));
  }

 private:
  const config& cfg;
  std::mt19937 rng;
  std::vector<btree_handle*> handles;
  btree_handle* walker = nullptr;
  model_set model;
  std::vector<tree_entry> pending;  // the next keys, taken from the back
  // Per handle and slot (-1 current, 0..2 saved): the entry it stands on, or
  // none when it is not on an entry (then its state must stay as it is).
  std::map<std::pair<btree_handle*, int>, std::optional<tree_entry>> expected;
  std::map<std::pair<btree_handle*, int>, position> not_on_entry;

  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  position& slot_of(btree_handle* h, int s) { return s < 0 ? h->current : h->saved[s]; }

  std::string random_text(int length) {
    static const char ALPHABET[] = "abcABCxyzXYZ019 -_";
    std::string s;
    for (int n = 0; n < length; ++n) s += ALPHABET[draw(0, sizeof ALPHABET - 2)];
    return s;
  }

  int key_length() {
    if (draw(1, 100) <= cfg.long_keys) return draw(cfg.max_key * 3 / 4, cfg.max_key);
    return draw(0, 100) < 5 ? 0 : draw(1, cfg.max_key / 8 + 1);
  }

  int32_t ref() {
    switch (draw(0, 3)) {
      case 0: return draw(-3, 3);
      case 1: return static_cast<int32_t>(rng());
      default: return draw(-1000, 1000);
    }
  }

  // A batch of keys in one of the orders a tree sees: random, ascending or
  // descending runs, equal keys in varying case, runs of shared prefixes.
  void refill() {
    std::vector<tree_entry> batch;
    const int kind = draw(0, 4);
    const int n = draw(20, 80);
    const std::string prefix = random_text(draw(0, cfg.max_key / 2));
    const std::string word = random_text(draw(0, 12));
    for (int j = 0; j < n; ++j) {
      std::string key;
      if (kind == 3) {  // one word in many cases: equal keys under the comparison
        key = word;
        for (char& c : key)
          if (draw(0, 1) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
      } else if (kind == 4) {  // shared prefixes
        key = prefix + random_text(draw(0, 3));
      } else {
        key = random_text(key_length());
      }
      if (static_cast<int>(key.size()) > cfg.max_key) key.resize(static_cast<size_t>(cfg.max_key));
      batch.push_back({key, ref()});
    }
    if (kind == 1 || kind == 2) {
      std::sort(batch.begin(), batch.end(), [](const tree_entry& a, const tree_entry& b) { return order(a, b) < 0; });
      if (kind == 1) std::reverse(batch.begin(), batch.end());  // taken from the back: ascending
    }
    // Now and then an entry that is already there.
    if (!model.empty() && draw(0, 3) == 0) {
      auto it = model.begin();
      std::advance(it, draw(0, static_cast<int>(model.size()) - 1));
      batch.insert(batch.begin() + draw(0, static_cast<int>(batch.size())), *it);
    }
    pending.insert(pending.begin(), batch.begin(), batch.end());
  }

  // Whether the key has an equal neighbour inside the leaf it goes to.
  bool equal_neighbour_in_leaf(btree_handle* h, const tree_entry& e) {
    if (h->file->root == 0) return false;
    key_arg k{bytes_of(e.key), length_of(e.key), e.ref, 0, 0};
    int32_t leaf = 0;
    int index = 0, found = 0;
    EXPECT_EQ(1, locate_leaf(h, &k, &leaf, &index, &found));
    std::vector<uint8_t> n = block_bytes(h, leaf);
    const int count = node_count(n.data());
    return (index < count && same_key(h, &k, n.data(), index)) || (index > 0 && same_key(h, &k, n.data(), index - 1));
  }

  void insert_one(const tree_entry& e, bool allow_dup) {
    btree_handle* h = handles[static_cast<size_t>(draw(0, static_cast<int>(handles.size()) - 1))];
    SCOPED_TRACE("insert " + show(e) + (allow_dup ? " with" : " without") + " duplicates");
    const bool present = model.count(e) > 0;
    bool forbidden = false;
    if (!present && !allow_dup) {
      auto after = model.lower_bound(e);
      bool equal_beside = (after != model.end() && same_key(after->key, e.key)) ||
                          (after != model.begin() && same_key(std::prev(after)->key, e.key));
      // An equal key in the model order is seen only inside the leaf.
      forbidden = equal_beside && equal_neighbour_in_leaf(h, e);
    }
    snapshot_positions();
    btree_error = 0;
    int r = cbtinsert(h, bytes_of(e.key), length_of(e.key), e.ref, allow_dup ? 1 : 0);
    ASSERT_EQ(0, pool_pinned()) << "a block stays pinned";
    if (present) {
      ASSERT_EQ(-1, r);
      ASSERT_EQ(BT_DUPLICATE_PAIR, btree_error);
    } else if (forbidden) {
      ASSERT_EQ(-1, r);
      ASSERT_EQ(BT_DUPLICATE_KEY, btree_error);
    } else {
      ASSERT_EQ(1, r) << "class " << btree_error << " at " << btree_error_at;
      model.insert(e);
      last_inserted = e;
    }
    if (r != 1) last_inserted.reset();
  }

  // --- Positions --------------------------------------------------------------------

  std::optional<tree_entry> last_inserted;
  std::map<std::pair<btree_handle*, int>, int32_t> block_before;

  void snapshot_positions() {
    for (auto& [hs, want] : expected) block_before[hs] = slot_of(hs.first, hs.second).block;
  }

  std::optional<tree_entry> entry_at(btree_handle* h, const position& p) {
    if (p.state != 1) return std::nullopt;
    std::vector<uint8_t> n = block_bytes(h, p.block);
    if (n.empty() || !node_is_leaf(n.data()) || p.index < 0 || p.index >= node_count(n.data())) return std::nullopt;
    const char* key = reinterpret_cast<const char*>(slot_key(n.data(), p.index));
    return tree_entry{std::string(key, static_cast<size_t>(slot_key_length(n.data(), p.index))),
                      slot_ref(n.data(), p.index)};
  }

  std::vector<placed> leaf_walk(btree_handle* h) {
    std::vector<placed> out;
    int number = 0;
    for (int32_t b = h->file->first_leaf; b != 0; ++number) {
      std::vector<uint8_t> n = block_bytes(h, b);
      for (int i = 0; i < node_count(n.data()); ++i) {
        const char* key = reinterpret_cast<const char*>(slot_key(n.data(), i));
        out.push_back({{std::string(key, static_cast<size_t>(slot_key_length(n.data(), i))), slot_ref(n.data(), i)},
                       b, i, number});
      }
      b = node_next(n.data());
    }
    return out;
  }

  // A position stays on its entry, except where its entry was passed to the
  // left neighbour leaf: then it went on to the first entry after it that
  // stayed (past the new entry when that was placed before it), which lies in
  // the old leaf or, when that leaf passed all it had, in the next one; or to
  // after the last entry when there was none.
  void check_positions() {
    std::vector<placed> walk;
    for (auto& [hs, want] : expected) {
      const position& p = slot_of(hs.first, hs.second);
      SCOPED_TRACE("handle slot " + std::to_string(hs.second));
      if (!want) {
        const position& before = not_on_entry[hs];
        ASSERT_TRUE(p.state == before.state && p.block == before.block && p.index == before.index);
        continue;
      }
      std::optional<tree_entry> at = entry_at(hs.first, p);
      if (at && same_entry(*at, *want)) continue;
      if (walk.empty()) walk = leaf_walk(hs.first);
      auto where = [&](const tree_entry& e) {
        for (const placed& x : walk)
          if (same_entry(x.entry, e)) return x;
        ADD_FAILURE() << show(e) << " is not in the tree";
        return placed{};
      };
      const int32_t old_leaf = block_before[hs];
      int old_number = -1;
      int32_t old_next = 0;
      for (const placed& x : walk)
        if (x.block == old_leaf) old_number = x.leaf_number;
      ASSERT_GE(old_number, 0) << "the leaf it stood in has gone";
      for (const placed& x : walk)
        if (x.leaf_number == old_number + 1) {
          old_next = x.block;
          break;
        }
      ASSERT_LT(where(*want).leaf_number, old_number) << "position left " << show(*want) << " that did not move left";
      if (p.state == -3) {
        for (const placed& x : walk) {
          if (order(x.entry, *want) > 0 && !(last_inserted && same_entry(x.entry, *last_inserted))) {
            ASSERT_LT(x.leaf_number, old_number) << "after the last, but " << show(x.entry) << " stayed";
          }
        }
        ASSERT_EQ(0, old_next);
        want.reset();
        not_on_entry[hs] = p;
        continue;
      }
      ASSERT_TRUE(at.has_value()) << "position is on no entry";
      ASSERT_TRUE(p.block == old_leaf || p.block == old_next) << "position went to another leaf";
      ASSERT_GT(order(*at, *want), 0);
      for (const placed& x : walk) {
        if (order(x.entry, *want) >= 0 && order(x.entry, *at) < 0 &&
            !(last_inserted && same_entry(x.entry, *last_inserted))) {
          ASSERT_LT(x.leaf_number, old_number) << "position skipped " << show(x.entry);
        }
      }
      want = at;
    }
  }

  // Puts a random position of a random handle on a random entry (or, now
  // and then, before the first or after the last).
  void aim_a_position() {
    if (model.empty()) return;
    btree_handle* h = handles[static_cast<size_t>(draw(0, static_cast<int>(handles.size()) - 1))];
    const int s = draw(-1, 2);
    const position keep = h->current;
    const int how = draw(0, 9);
    std::optional<tree_entry> on;
    if (how == 0) {
      h->current = position{-2, -1, -1};
    } else if (how == 1) {
      h->current = position{-3, -1, -1};
    } else {
      auto it = model.begin();
      std::advance(it, draw(0, static_cast<int>(model.size()) - 1));
      int32_t ref = it->ref;
      ASSERT_EQ(2, cbtfindexact(h, bytes_of(it->key), length_of(it->key), &ref)) << show(*it);
      on = *it;
    }
    if (s >= 0) {
      ASSERT_EQ(1, cbtsetmark(h, s));
      h->current = keep;
    }
    expected[{h, s}] = on;
    if (!on) not_on_entry[{h, s}] = slot_of(h, s);
  }

  // --- Whole tree ---------------------------------------------------------------------

  void check_tree() {
    tree_check_result c = tree_check(handles[0]);
    ASSERT_TRUE(c.ok) << c.message;
    ASSERT_EQ(model.size(), c.entries.size());
    size_t j = 0;
    for (const tree_entry& e : model) {
      ASSERT_TRUE(same_entry(e, c.entries[j])) << "entry " << j << ": " << show(c.entries[j]) << ", model " << show(e);
      ++j;
    }
  }

  void check_walks() {
    std::vector<tree_entry> forward = cursor_entries(walker);
    ASSERT_EQ(model.size(), forward.size());
    std::vector<tree_entry> backward;
    walker->current = position{-3, -1, -1};
    int32_t ref = 0;
    while (cbtprev(walker, &ref) == 1) {
      int len = 0;
      ASSERT_EQ(1, cbtkeylen(walker, &len));
      std::string key(static_cast<size_t>(len), '\0');
      ASSERT_EQ(1, cbtkey(walker, reinterpret_cast<uint8_t*>(key.data()), len));
      backward.push_back({key, ref});
    }
    ASSERT_EQ(model.size(), backward.size());
    size_t j = 0;
    for (const tree_entry& e : model) {
      ASSERT_TRUE(same_entry(e, forward[j])) << "forward " << j << ": " << show(forward[j]) << ", model " << show(e);
      ASSERT_TRUE(same_entry(e, backward[model.size() - 1 - j])) << "backward " << j;
      ++j;
    }
    ASSERT_EQ(0, pool_pinned());
  }
};

// One test per configuration and seed, so that each stays short. JEV_SEED
// replaces the seeds.
struct model_case {
  const config* cfg;
  uint32_t seed;
};

void PrintTo(const model_case& c, std::ostream* os) { *os << c.cfg->name << ", seed " << c.seed; }

std::vector<model_case> cases() {
  std::vector<uint32_t> seeds = {1, 2, 3};
  if (const char* s = std::getenv("JEV_SEED")) seeds = {static_cast<uint32_t>(std::strtoul(s, nullptr, 10))};
  std::vector<model_case> out;
  for (const config& c : CONFIGS)
    for (uint32_t seed : seeds) out.push_back({&c, seed});
  return out;
}

class InsertModel : public ::testing::TestWithParam<model_case> {};

using BtreeInsertModel = InsertModel;

TEST_P(BtreeInsertModel, TreeMatchesTheModelAfterEveryInsertion) {
  const model_case& c = GetParam();
  SCOPED_TRACE(std::string(c.cfg->name) + ", seed " + std::to_string(c.seed) +
               " (replay: JEV_SEED=" + std::to_string(c.seed) + ")");
  model_run(*c.cfg, c.seed).run();
}

INSTANTIATE_TEST_SUITE_P(Configurations, BtreeInsertModel, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<model_case>& info) {
                           std::string n;
                           for (const char* c = info.param.cfg->name; *c; ++c)
                             n += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
                           return n + "_seed" + std::to_string(info.param.seed);
                         });

}  // namespace
