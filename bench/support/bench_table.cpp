// The benchmarks' table of figures, the engine beside the peer, and their
// temporary folder.
#include "support/bench_table.h"

#include <cstdio>
#include <cstdlib>

#include "platform/drives.h"

// Prints the timing figures to standard output in columns whose widths agree between header and
// row, and makes the folder for a benchmark's files.
void table_header(const std::string& title, const char* ours, const char* peer) {
  std::printf("\n%s\n", title.c_str());
  std::printf("%-28s %9s  %10s %10s  %10s %10s  %7s\n", "work", "ops", ours, "us/op", peer, "us/op", "ratio");
}

void table_row(const std::string& work, long ops, double ours_s, double peer_s) {
  // Microseconds per operation for each second measured: 2000 ops give 500, so 0.5 s prints as
  // 250.00.
  double per = ops > 0 ? 1e6 / static_cast<double>(ops) : 0;
  std::printf("%-28s %9ld  %9.3fs %10.2f  %9.3fs %10.2f  %7.2f\n", work.c_str(), ops, ours_s, ours_s * per, peer_s,
              peer_s * per, peer_s > 0 ? ours_s / peer_s : 0.0);
  std::fflush(stdout);
}

std::string bench_folder() {
  // mkdtemp writes the unique name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/jev-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    std::fprintf(stderr, "benchmark failed: no temporary folder\n");
    std::exit(1);
  }
  drives_configure("C=/");
  return tmpl;
}
