// Records around the edges of a scan's windows; see window_edges.h.
#include "support/window_edges.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"

namespace {

// Bytes a record takes in the file with its length word, beyond its Title and
// Note: the word, Item " " and the three zero bytes.
constexpr int OVERHEAD = 6;
// A record's length word holds at most 32767 bytes; fillers stay well below.
constexpr int64_t FILLER = 30000;

struct layout {
  isam_db* db;
  isam_index* title;
  int made = 0;
  bool ok = true;

  int64_t end() { return dos_file_length(db->data_file); }

  // Appends a record of `total` bytes, length word included: its address, -1
  // when it did not land at the end of the file.
  int64_t append(int64_t total, const std::string& t = "") {
    const std::string name = t.empty() ? std::string("w").append(std::to_string(made)) : t;
    const int64_t at = end();
    const int64_t note_length = total - OVERHEAD - static_cast<int64_t>(name.size());
    EXPECT_GE(note_length, 0) << total;
    const std::string note(static_cast<size_t>(note_length > 0 ? note_length : 0),
                           static_cast<char>('a' + made % 26));
    ++made;
    const char* v[] = {" ", name.c_str(), note.c_str()};
    EXPECT_EQ(isamadd(db, title, v), 1) << isamerr;
    EXPECT_EQ(end(), at + total) << "the record is appended whole";
    if (end() != at + total) ok = false;
    return at;
  }

  // Appends records until the file ends at `to`: the address of the last.
  int64_t append_to(int64_t to) {
    int64_t left = to - end();
    EXPECT_GE(left, 40) << "no room for a record before " << to;
    if (left < 40) {
      ok = false;
      return -1;
    }
    while (left > FILLER + 40) {
      append(FILLER);
      left -= FILLER;
    }
    return append(left);
  }
};

}  // namespace

window_edges lay_out_window_edges(isam_db* db, isam_index* title, int64_t size) {
  layout l{db, title};
  window_edges out;
  std::vector<int64_t>& bases = out.bases;
  bases.push_back(db->data_start);
  EXPECT_EQ(l.end(), db->data_start) << "an empty data file";
  if (l.end() != db->data_start) return {};
  // Ends exactly at the edge: the next window starts right after it.
  out.ends_at_edge = l.append_to(bases.back() + size);
  bases.push_back(bases.back() + size);
  // Ends one byte past the edge: the window moves to it.
  bases.push_back(l.append_to(bases.back() + size + 1));
  // Its length word's first byte is the window's last.
  l.append_to(bases.back() + size - 1);
  bases.push_back(l.append(1000));
  // Its length word is the window's last two bytes, its bytes all after.
  l.append_to(bases.back() + size - 2);
  bases.push_back(l.append(1000));
  // A free chunk whose length word is cut (freed at the end, so that no
  // record is put into it meanwhile).
  l.append_to(bases.back() + size - 1);
  bases.push_back(l.append(1000, "freed"));
  l.append(1000);
  // Hundreds of bytes on either side of the edge.
  l.append_to(bases.back() + size - 500);
  bases.push_back(l.append(1000));
  l.append(700);
  const char* k[] = {"freed"};
  EXPECT_EQ(isamfind(db, title, k), 2);
  static char buffer[32768];
  EXPECT_EQ(isamdelete(db, title, buffer), 1) << isamerr;
  if (!l.ok) return {};
  return out;
}
