// Making a new database with its fields and indexes, for the commands that
// build one from what they read (load from a dump, salvage from a damaged
// database).
#pragma once

#include <string>
#include <vector>

#include "storage/isam/isam.h"

// Creates the database name with the fields, then each index (anything with
// a name and a vector of key field names), in order, so that they get their
// numbers in that order; all compare with compare. The open database, with
// status 0, or 1 after fail's message when an index could not be made;
// nullptr, after the message, when the database could not be created.
template <class Index>
isam_db* make_database(const char* name, const std::vector<std::string>& fields, const std::vector<Index>& indexes,
                       btree_compare compare, int (*fail)(const std::string& what), int& status) {
  status = 0;
  std::vector<const char*> field_names;
  for (const auto& f : fields) field_names.push_back(f.c_str());
  field_names.push_back(nullptr);
  isam_db* db = isamcreate(name, 512, field_names.data(), compare);
  if (db == nullptr) {
    status = fail(std::string("cannot create ") + name);
    return nullptr;
  }
  std::vector<char> buffer(32768);
  for (const auto& ix : indexes) {
    std::vector<const char*> keys;
    for (const auto& k : ix.keys) keys.push_back(k.c_str());
    keys.push_back(nullptr);
    if (isamcreateindex(db, ix.name.c_str(), keys.data(), buffer.data(), compare) != 1) {
      status = fail("cannot create index " + ix.name);
      break;
    }
  }
  return db;
}
