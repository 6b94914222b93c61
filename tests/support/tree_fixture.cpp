// The fixture over one index file: a fresh file, trees built from entries,
// the tree checked against the model of what it holds, a cursor put on an entry.
#include "support/tree_fixture.h"

#include "platform/files.h"

void tree_fixture::TearDown() { dos_fault_clear(); }

void tree_fixture::fresh() {
  if (h != nullptr) {
    ASSERT_EQ(1, cbtclose(h));
  }
  // cbtcreate never makes a file over one that is there.
  dos_delete(path_);
  h = cbtcreate(path_, nullptr, 512);
  ASSERT_NE(nullptr, h);
  model.clear();
}

void tree_fixture::build(const std::vector<tree_entry>& entries, int per_leaf, int per_branch) {
  model = entries;
  ASSERT_EQ(1, tree_build(h, entries, per_leaf, per_branch));
  expect_valid();
}

void tree_fixture::expect_valid() {
  tree_check_result r = tree_check(h);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(model, r.entries);
}

position tree_fixture::on(const tree_entry& e) {
  h->current = position{-2, -1, -1};
  int32_t ref = e.ref;
  EXPECT_EQ(2, cbtfindexact(h, key_bytes(e.key), key_length(e.key), &ref)) << e.key;
  return h->current;
}
