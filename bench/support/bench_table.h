// A small timing harness: runs a piece of work, and prints rows of figures with
// the engine's time beside the peer's for the same work.
#pragma once

#include <chrono>
#include <string>

// Seconds taken by f().
template <class F>
double seconds(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void table_header(const std::string& title, const char* ours, const char* peer);
// One row: the work, the number of operations, and both times.
void table_row(const std::string& work, long ops, double ours_s, double peer_s);

// A fresh temporary host folder for a benchmark's files, with the drive table
// set to C=/ so that "C:" + folder names it.
std::string bench_folder();
