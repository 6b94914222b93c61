// The program on a database whose leaf chain runs in a circle: select-all,
// find word, the output of the selected notes and the filter end with the
// record manager's error instead of walking for ever or reporting success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

TEST(DamagedWalkProgram, SelectAllAndFindEndOnALeafCycle) {
  temp_drive drive;
  build_notes("memo", 'S', numbered_notes(90));
  std::string idx = read_host_file(drive.at("MEMO.IDX"));
  const uint32_t first = get32(idx, 10), last = get32(idx, 14);
  ASSERT_NE(first, last);
  for (int i = 0; i < 4; ++i) idx[last * 512 + 8 + static_cast<size_t>(i)] = static_cast<char>(first >> (8 * i));
  write_host_file(drive.at("MEMO.IDX"), idx);
  // A program that walks for ever is ended after a minute.
  write_host_file(drive.at("jev.sh"), "#!/bin/sh\nexec /usr/bin/timeout 60 " JEV_PROGRAM " \"$@\"\n");
  chmod(drive.at("jev.sh").c_str(), 0755);
  headless_program jev(drive.at("jev.sh"), drive.path);
  struct { const char* what; const char* keys; const char8_t* shown; } cases[] = {
      {"select all", "S-Space snap ESC ESC \"Y\"", u8"cbtﾚﾍﾞﾙｴﾗｰ"},
      {"find word", "F4 \"never\" RET snap ESC ESC \"Y\"", u8"cbtﾚﾍﾞﾙｴﾗｰ"},
      {"write the selected", "Space S-F8 \"sel.txt\" RET snap ESC ESC \"Y\"", u8"cbtﾚﾍﾞﾙｴﾗｰ"},
      // The filter keeps saying so while keys are typed.
      {"filter", "F3 \"n\" \"o\" snap ESC ESC \"Y\"", u8"cbtﾚﾍﾞﾙｴﾗｰ"},
  };
  for (const auto& c : cases) {
    jev.run("memo", c.keys);
    EXPECT_EQ(jev.status, 0) << c.what << ": the program ended by itself";
    std::vector<std::string> d = jev.dumps();
    ASSERT_GE(d.size(), 2u) << c.what;
    if (c.shown != nullptr) {
      EXPECT_NE(d[0].find(U8(c.shown)), std::string::npos) << c.what << "\n" << d[0];
    }
  }
}

}  // namespace
