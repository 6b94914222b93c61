// The benchmarks' peer: one SQLite database in a fresh file, in WAL mode with
// synchronous=OFF, and statements prepared on it. Failures end the program.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct sqlite_peer {
  sqlite3* db = nullptr;
  std::vector<sqlite3_stmt*> statements;

  explicit sqlite_peer(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=OFF");
  }
  ~sqlite_peer() {
    for (sqlite3_stmt* st : statements) sqlite3_finalize(st);
    sqlite3_close(db);
  }
  sqlite_peer(const sqlite_peer&) = delete;
  sqlite_peer& operator=(const sqlite_peer&) = delete;

  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) fail(sql);
    statements.push_back(st);
    return st;
  }
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "benchmark failed: %s\n", what);
    std::exit(1);
  }
};
