// The database most storage tests start from: new, blocks of 512 bytes, with
// an index "Title" on the field Title.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "storage/isam/isam.h"

// Creates NAME with the fields (a null-ended list holding "Title") and its
// Title index; null, with the test failed, when either cannot be made.
inline isam_db* create_titled(const char* name, const char* const* fields) {
  static const char* const TITLE_ONLY[] = {"Title", nullptr};
  isam_db* db = isamcreate(name, 512, fields, nullptr);
  if (db == nullptr) {
    ADD_FAILURE() << name << ": isamcreate, isamerr " << isamerr;
    return nullptr;
  }
  std::vector<char> work(32768);
  if (isamcreateindex(db, "Title", TITLE_ONLY, work.data(), nullptr) != 1) {
    ADD_FAILURE() << name << ": isamcreateindex, isamerr " << isamerr;
    isamclose(db);
    return nullptr;
  }
  return db;
}
