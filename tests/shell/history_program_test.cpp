// The history of a notebook as jev writes it: every way the program changes
// a note records its event, a history that cannot be used leaves the
// notebook usable, and JEV.DEF's history= line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "history/history.h"
#include "platform/clock.h"
#include "shell/definition.h"
#include "shell/note_db.h"
#include "platform/files.h"
#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

// "D apple" for each event of the database's history, in time order (the
// serial orders one second's events), or {"no history: why"}.
std::vector<std::string> events_of(const char* data_name) {
  std::string problem;
  history* h = history_open(data_name, -1, true, problem);
  if (h == nullptr) return {"no history: " + problem};
  struct stamped {
    int64_t time;
    int serial;
    std::string text;
  };
  std::vector<stamped> all;
  history_each(h, [&](const history_event& e) {
    all.push_back({e.time, e.serial, std::string(1, e.kind) + " " + e.title});
    return true;
  });
  history_close(h);
  std::stable_sort(all.begin(), all.end(), [](const stamped& a, const stamped& b) {
    return a.time != b.time ? a.time < b.time : a.serial < b.serial;
  });
  std::vector<std::string> out;
  for (const auto& s : all) out.push_back(s.text);
  return out;
}

// The Note of the newest event of a Title.
std::string newest_note(const char* data_name, const char* title) {
  std::string problem;
  history* h = history_open(data_name, -1, true, problem);
  if (h == nullptr) return "no history: " + problem;
  std::vector<history_event> v;
  history_versions(h, title, v);
  history_close(h);
  return v.empty() ? "no event" : v.front().note;
}

const std::vector<stored_note> FRUIT = {{"apple", "red\n"}, {"banana", "yellow\n"}, {"cherry", "dark\n"}};

struct change_path {
  const char* name;
  const char* keys;         // before ESC "Y"
  const char* definition;   // JEV.DEF's lines after line 1, or ""
  const char* target;       // the database whose history is checked
  std::vector<std::string> events;  // its new events, in order
  const char* title = nullptr;      // a Title whose newest event keeps note
  const char* note = nullptr;
};

void PrintTo(const change_path& c, std::ostream* os) { *os << c.name; }

class HistoryPathsProgram : public ::testing::TestWithParam<change_path> {};

TEST_P(HistoryPathsProgram, EachChangeRecordsItsEvent) {
  const change_path& c = GetParam();
  temp_drive drive;
  build_notes("memo", 'S', FRUIT);
  build_notes("other", 'S', {});
  write_host_file(drive.at("in.txt"), "imported line\r\nsecond\r\n");
  write_host_file(drive.at("sep.txt"), "kiwi:green\r\nlime:sour\r\n");
  write_host_file(drive.at("cat.txt"), "plum\r\nCategory: c\r\nnote\r\n\r\n");
  write_host_file(drive.at("JEV.DEF"), std::string("memo;") + std::string(74, ';') + "\r\n" + c.definition);
  const std::string target = std::string("C:\\") + c.target + ".DB";
  const std::vector<std::string> before = events_of(target.c_str());
  headless_program jev(JEV_PROGRAM, drive.path);
  jev.run("", std::string(c.keys) + " ESC \"Y\"");
  EXPECT_EQ(jev.status, 0) << jev.out;
  // The events of one second are ordered within each Title only: the new
  // events are compared as a set.
  std::vector<std::string> after = events_of(target.c_str());
  std::vector<std::string> added;
  std::sort(after.begin(), after.end());
  std::vector<std::string> old = before;
  std::sort(old.begin(), old.end());
  std::set_difference(after.begin(), after.end(), old.begin(), old.end(), std::back_inserter(added));
  std::vector<std::string> expected = c.events;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(added, expected) << c.name;
  if (c.title != nullptr) {
    EXPECT_EQ(newest_note(target.c_str(), c.title), c.note);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HistoryPathsProgram,
    ::testing::Values(
        change_path{"register", "F2 \"fig\" F10", "", "MEMO", {"A fig"}},
        change_path{"replace", "RET TAB \"very \" F10", "", "MEMO", {"C apple"}, "apple", "very red\n"},
        change_path{"rename", "RET \"s\" F10", "", "MEMO", {"D apple", "A s"}},
        change_path{"delete", "Del RET", "", "MEMO", {"D apple"}, "apple", "red\n"},
        change_path{"delete selected", "Space Down Down Space S-Del RET", "", "MEMO", {"D apple", "D cherry"}},
        change_path{"copy", "Down C-U \"2\" RET \"other\" RET RET", "", "OTHER", {"A banana", "A cherry"}},
        change_path{"import one file", "F7 \"in.txt\" RET Space", "", "MEMO", {"A imported line"}},
        change_path{"import separated", "F5 \"sep.txt\" RET \":\" RET \"y\" Space Space", "", "MEMO",
                    {"A kiwi:", "A lime:"}},
        change_path{"import categories", "F6 \"cat.txt\" RET Space", "", "MEMO", {"A plum"}},
        change_path{"external editor", "Down End S-RET",
                    "edit=printf 'cherry\\r\\n=\\r\\nripe\\r\\n' > TMP\r\n", "MEMO", {"C cherry"}, "cherry", "ripe\n"}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (auto& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// The history= lines of JEV.DEF: the last one that reads counts.
TEST(ShellHistorySetting, TheDefinitionFileSaysWhatTheHistoryKeeps) {
  struct setting_case {
    const char* lines;
    int days;
  };
  for (const setting_case& c : std::vector<setting_case>{{"", 0},
                                                        {"history=off\r\n", -1},
                                                        {"HISTORY=OFF\r\n", -1},
                                                        {"history=30\r\n", 30},
                                                        {"history=all\r\n", 0},
                                                        {"history=0\r\n", 0},
                                                        {"history=off\r\nhistory=7\r\n", 7},
                                                        {"history=7\r\nhistory=soon\r\n", 7},
                                                        {"history=-3\r\n", 0},
                                                        {"history=12x\r\n", 0},
                                                        {";history=off\r\n", 0}}) {
    temp_drive drive;
    write_host_file(drive.at("JEV.DEF"), std::string("memo;") + std::string(74, ';') + "\r\n" + c.lines);
    EXPECT_EQ(definition_history_days(), c.days) << c.lines;
  }
}

// history=DAYS drops the older events when jev opens the notebook.
TEST(HistorySettingProgram, HistoryDaysDropsOlderEventsAtTheOpen) {
  temp_drive drive;
  // Events of a year before the real clock's time, and one of now.
  clock_set_for_test(clock_now() - 365 * 86400);
  build_notes_recorded("memo", 'S', {{"old", "1\n"}});
  clock_set_for_test(0);
  build_notes("other", 'S', {});
  {
    note_db db{};
    note_db_construct(&db);
    ASSERT_EQ(note_open(&db, "memo", "Title"), 1);
    rec_fields[0] = const_cast<char*>(" ");
    rec_fields[1] = const_cast<char*>("new");
    rec_fields[2] = const_cast<char*>("2\n");
    ASSERT_EQ(note_add(&db), 1);
    note_close(&db);
  }
  ASSERT_EQ(events_of("C:\\MEMO.DB"), (std::vector<std::string>{"A old", "A new"}));
  write_host_file(drive.at("JEV.DEF"), std::string("memo;") + std::string(74, ';') + "\r\nhistory=30\r\n");
  headless_program jev(JEV_PROGRAM, drive.path);
  jev.run("", "ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  EXPECT_EQ(events_of("C:\\MEMO.DB"), (std::vector<std::string>{"A new"}));
  EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"new", "old"})) << "the notes stay";
}

// history=off keeps no history: no files are made and nothing is recorded.
TEST(HistorySettingProgram, HistoryOffMakesNoFiles) {
  temp_drive drive;
  build_notes_recorded("memo", 'S', FRUIT);
  // build_notes went through the note database handle, with the history on.
  ASSERT_EQ(std::remove(drive.at("MEMO.HDB").c_str()) + std::remove(drive.at("MEMO.HIX").c_str()), 0);
  write_host_file(drive.at("JEV.DEF"), std::string("memo;") + std::string(74, ';') + "\r\nhistory=off\r\n");
  headless_program jev(JEV_PROGRAM, drive.path);
  jev.run("", "Del RET F2 \"fig\" F10 snap ESC \"Y\"");
  EXPECT_EQ(jev.status, 0) << jev.out;
  ASSERT_FALSE(jev.dumps().empty()) << jev.out;
  EXPECT_FALSE(dos_file_exists("C:\\MEMO.HDB"));
  EXPECT_FALSE(dos_file_exists("C:\\MEMO.HIX"));
  EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"banana", "cherry", "fig"})) << jev.dumps()[0];
}

// A history file that is no history of a notebook, or damaged: jev opens
// the notebook all the same, says on line 1 that it runs without its
// history and why, and leaves the file as it was.
TEST(HistoryRefusedProgram, ABadHistoryLeavesTheNotebookUsable) {
  struct bad_file {
    const char* name;
    const char* file;  // which file is replaced
    std::string bytes;
    const char* reason;
  };
  const std::vector<bad_file> cases = {
      {"garbage data file", "MEMO.HDB", std::string(600, 'x'), "MEMO.HDB"},
      {"empty index file", "MEMO.HIX", "", "MEMO.HDB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    build_notes("memo", 'S', FRUIT);
    write_host_file(drive.at(c.file), c.bytes);
    headless_program jev(JEV_PROGRAM, drive.path);
    jev.run("memo", "snap RET F2 \"fig\" F10 ESC \"Y\"");
    EXPECT_EQ(jev.status, 0);
    const std::vector<std::string> d = jev.dumps();
    ASSERT_FALSE(d.empty());
    const std::string line1 = dump_line(d[0], 1);
    EXPECT_NE(line1.find(c.reason), std::string::npos) << line1;
    EXPECT_EQ(stored_count("memo"), 4) << "the notebook takes the new note";
    EXPECT_EQ(read_host_file(drive.at(c.file)), c.bytes) << "the bad file is left alone";
  }
}

}  // namespace
