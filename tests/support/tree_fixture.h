// A test fixture over one index file: an engine session, a handle on a fresh
// file, trees built from sorted entries, and a model of what the tree must
// hold.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tree_build.h"
#include "support/tree_probe.h"

class tree_fixture : public ::testing::Test {
 protected:
  explicit tree_fixture(const char* path) : path_(path) {}

  btree_session session;
  btree_handle* h = nullptr;
  std::vector<tree_entry> model;  // the entries in order

  void SetUp() override { fresh(); }
  void TearDown() override;
  // A new empty index file in place of the one open; the model emptied.
  void fresh();
  // Builds the tree from entries in order (see tree_build) and the model.
  void build(const std::vector<tree_entry>& entries, int per_leaf, int per_branch);
  // The tree checker passes and the leaves hold the model.
  void expect_valid();
  // Puts the cursor on the entry and returns the position.
  position on(const tree_entry& e);

 private:
  const char* path_;
};
