// The header record's count kept by jev and jevdb alike: both find the
// header through the Title index, so a run of changes by either program
// leaves one true count, also when the header is not the first record of
// the data file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/isam/isam.h"
#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

const char* const NOTE_FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};
const char HEADER_NOTE[] = "      1,S,      0,                 ";

// A note database whose first record in the file is a note and whose header
// record comes after it; the note's ninth Note byte is the 'S' that jev's
// kind check reads at a fixed place.
void build_moved_header(const char* name) {
  isam_db* db = isamcreate(name, 512, NOTE_FIELDS, nullptr);
  ASSERT_NE(db, nullptr);
  std::vector<char> buffer(32768);
  ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer.data(), nullptr), 1);
  const char* first[] = {" ", "x", "12345678S, stored before the header\n", nullptr};
  ASSERT_EQ(isamadd(db, nullptr, first), 1);
  const char* header[] = {" ", "\x01", HEADER_NOTE, nullptr};
  ASSERT_EQ(isamadd(db, nullptr, header), 1);
  ASSERT_EQ(isamclose(db), 1);
}

TEST(NoteHeaderProgram, JevAndJevdbKeepOneTrueCount) {
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "the header after a note" : "the header first");
    temp_drive drive;
    if (moved) {
      build_moved_header("memo");
    } else {
      build_notes("memo", 'S', {{"x"}});
    }
    const std::string before = read_host_file(drive.at("MEMO.DB"));
    // The header's address: after the note when it was stored first.
    const size_t header = moved ? 20 + 2 + 2 + 2 + 37 : 20;
    ASSERT_EQ(before.substr(header + 4, 2), std::string("\x01\0", 2));
    const std::string jevdb = "cd " + shell_quote(drive.path) + " && " JEV_BINARY_DIR "/jevdb ";
    int status = -1;
    write_host_file(drive.at("in.txt"), " \tcherry\tc\n \tdate\td\n");
    shell(jevdb + "add memo Title < in.txt", &status);
    ASSERT_EQ(status, 0);
    headless_program jev(JEV_PROGRAM, drive.path);
    jev.run("memo", "F2 \"fig\" F10 ESC \"Y\"");
    write_host_file(drive.at("in.txt"), "cherry\n");
    shell(jevdb + "delete memo Title < in.txt", &status);
    ASSERT_EQ(status, 0);
    jev.run("memo", "F2 \"grape\" F10 ESC \"Y\"");
    EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"date", "fig", "grape", "x"}));
    EXPECT_EQ(stored_count("memo"), 4);
    const std::string data = read_host_file(drive.at("MEMO.DB"));
    EXPECT_EQ(data.substr(header + 6, 7), "      4");
    if (moved) {
      EXPECT_EQ(data.substr(20, header - 20), before.substr(20, header - 20)) << "the note before it";
    }
    EXPECT_EQ(shell(jevdb + "check memo", &status), "ok: 5 records, 0 free chunks\n");
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
