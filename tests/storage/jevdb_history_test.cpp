// jevdb and the history of a note database: add, delete and load record
// their events, history lists them, restore brings a version back, dump and
// load carry the history with --history, --no-history records nothing.
#include <ctime>
#include <string>
#include <vector>

#include "history/history.h"
#include "platform/files.h"
#include "storage/jevdb_fixture.h"

namespace {

// One line of add input: Item, Title and Note, separated by tabs. The doubled backslash leaves
// \x01 as an escape for jevdb to decode. The Note starts with the note count, right-aligned in
// seven columns, which later expectations read back as 1 or 2.
const char HEADER_LINE[] = " \t\\x01\t      0,N,      0,                 \n";

struct jevdb_history : jevdb_fixture {
  int64_t started = 0;
  void SetUp() override {
    // Taken before the first run, in whole seconds, so it is a lower bound for the time of every
    // event.
    started = static_cast<int64_t>(std::time(nullptr));
    // The comma operator finishes the run before status is read, so the status compared is that of
    // this very run.
    ASSERT_EQ((run("create memo Item Title Note"), status), 0) << err();
    ASSERT_EQ((run("index memo Title Title"), status), 0) << err();
    ASSERT_EQ((run("add memo Title", HEADER_LINE), status), 0) << err();
  }
  // The lines of jevdb history (of one Title), each time checked and cut
  // off: "added\tapple\tred\\n".
  std::vector<std::string> events(const std::string& args) {
    const std::string out = run("history " + args);
    EXPECT_EQ(status, 0) << err();
    std::vector<std::string> lines;
    // Read after the run has ended, which makes it the upper bound; both bounds are inclusive
    // because an event may fall in the same second.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (size_t at = 0; at < out.size();) {
      const size_t nl = out.find('\n', at);
      // Without a final newline nl is npos, and substr cuts the huge length down to the rest of
      // the text.
      const std::string line = out.substr(at, nl - at);
      const size_t tab = line.find('\t');
      int64_t t = 0;
      EXPECT_TRUE(history_parse_time(line.substr(0, tab), t)) << line;
      EXPECT_TRUE(t >= started && t <= now) << line;
      lines.push_back(line.substr(tab + 1));
      at = nl == std::string::npos ? out.size() : nl + 1;
    }
    return lines;
  }
  // The time of the newest event exactly as printed, in the form restore takes as an argument.
  std::string first_time(const std::string& args) {
    const std::string out = run("history " + args);
    return out.substr(0, out.find('\t'));
  }
};

using JevdbHistoryProgram = jevdb_history;

TEST_F(JevdbHistoryProgram, AddAndDeleteRecordTheirEventsAndHistoryListsThem) {
  // The third Title merely begins with \x01, so it is an ordinary note with an event of its own;
  // the header added in SetUp has none in the lists below.
  ASSERT_EQ((run("add memo Title", " \tpear\tgreen\\n\n \tapple\tred\\nround\\n\n \t\\x01x\ttab\\there\n"), status), 0)
      << err();
  ASSERT_EQ((run("delete memo Title", "pear\n"), status), 0) << err();
  // Each Title's events newest first, the Titles in order; escaped as list
  // writes values.
  EXPECT_EQ(events("memo"), (std::vector<std::string>{"added\t\\x01x\ttab\\there", "added\tapple\tred\\nround\\n",
                                                       "deleted\tpear\tgreen\\n", "added\tpear\tgreen\\n"}));
  EXPECT_EQ(events("memo pear"), (std::vector<std::string>{"deleted\tpear\tgreen\\n", "added\tpear\tgreen\\n"}));
  // A Title without events gives an empty list and still status 0, which events() checks.
  EXPECT_TRUE(events("memo plum").empty());
  EXPECT_TRUE(dos_file_exists("C:\\MEMO.HDB"));
}

TEST_F(JevdbHistoryProgram, RestoreBringsAVersionBackAsARegistration) {
  ASSERT_EQ((run("add memo Title", " \tpear\tgreen\\n\n"), status), 0) << err();
  // Must be taken before the delete: afterwards the newest event of pear would be its deletion.
  const std::string added = first_time("memo pear");
  ASSERT_EQ((run("delete memo Title", "pear\n"), status), 0) << err();
  struct restore_case {
    const char* name;
    std::string args;
    int status;
    // Empty where the restore is refused; the list is then not compared.
    std::string list;  // the notes afterwards, as list writes them
    std::string newest;  // the newest event of pear afterwards
  };
  const std::string header = " \t\\x01\t      1,N,      0,                 \n";
  // The cases share one notebook and depend on their order: the third puts pear back, so the
  // fourth, with the same arguments, finds a note there and records changed instead of added.
  const std::vector<restore_case> cases = {
      {"a time that is no time", "memo 2027-13-01T00:00:00Z pear", 2, "", "deleted\tpear\tgreen\\n"},
      {"no event at that time", "memo 1999-01-01T00:00:00Z pear", 1, "", "deleted\tpear\tgreen\\n"},
      {"a deleted note comes back", "memo " + added + " pear", 0, header + " \tpear\tgreen\\n\n",
       "added\tpear\tgreen\\n"},
      {"the note there is replaced", "memo " + added + " pear", 0, header + " \tpear\tgreen\\n\n",
       "changed\tpear\tgreen\\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run("restore " + c.args);
    EXPECT_EQ(status, c.status) << err();
    if (!c.list.empty()) {
      EXPECT_EQ(run("list memo Title"), c.list);
    }
    EXPECT_EQ(events("memo pear").front(), c.newest);
  }
  EXPECT_EQ((run("check memo"), status), 0) << err();
}

TEST_F(JevdbHistoryProgram, DumpAndLoadCarryTheHistoryWhenAsked) {
  ASSERT_EQ((run("add memo Title", " \tpear\tgreen\\n\n \tapple\tred\\n\n"), status), 0) << err();
  ASSERT_EQ((run("delete memo Title", "pear\n"), status), 0) << err();
  const std::string before = run("history memo");
  const std::string dump = run("dump --history memo");
  ASSERT_EQ(status, 0) << err();
  // Two records remain, the header and apple, while the history holds three events: two added and
  // one deleted.
  EXPECT_NE(dump.find("\nend\t2\nhistory\t1\tsjis\nevent\t"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\nhistory-end\t3\n"), std::string::npos) << dump;
  ASSERT_EQ((run("load --history copy", dump), status), 0) << err();
  // The listing includes the times, so equal text shows that load kept them instead of stamping
  // its own.
  EXPECT_EQ(run("history copy"), before) << "every event with its own time";
  EXPECT_EQ(run("dump --history copy"), dump);
  // Without --history the load is a change like any: an added event for
  // each of its notes; --no-history records none.
  const std::string plain = run("dump memo");
  ASSERT_EQ((run("load fresh", plain), status), 0) << err();
  // The deleted pear is absent because a plain dump brings only the present notes.
  EXPECT_EQ(events("fresh"), (std::vector<std::string>{"added\tapple\tred\\n"}));
  ASSERT_EQ((run("--no-history load bare", plain), status), 0) << err();
  EXPECT_FALSE(dos_file_exists("C:\\BARE.HDB"));
  // A history section that does not add up is refused.
  std::string bad = dump;
  // The 13 characters are the word, the tab and the digit; the section now claims nine events but
  // holds three.
  bad.replace(bad.find("history-end\t3"), 13, "history-end\t9");
  run("load --history broken", bad);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("does not count"), std::string::npos) << err();
}

TEST_F(JevdbHistoryProgram, NoHistoryRecordsNothingAndABadHistoryDoesNotStopTheChange) {
  ASSERT_EQ((run("--no-history add memo Title", " \tpear\tgreen\\n\n"), status), 0) << err();
  EXPECT_FALSE(dos_file_exists("C:\\MEMO.HDB"));
  // 64 bytes of x cannot be read as a history; the add must still succeed, warn on standard error
  // and leave these bytes alone.
  write_host_file(dir.at("MEMO.HDB"), std::string(64, 'x'));
  run("add memo Title", " \tfig\tsweet\\n\n");
  EXPECT_EQ(status, 0) << err();
  EXPECT_NE(err().find("MEMO.HDB"), std::string::npos) << err();
  EXPECT_NE(err().find("records no events"), std::string::npos) << err();
  EXPECT_EQ(read_host_file(dir.at("MEMO.HDB")), std::string(64, 'x'));
  // The count in the header covers both notes, and fig precedes pear because the list follows
  // Title order, not the order of adding.
  EXPECT_EQ(run("list memo Title"), " \t\\x01\t      2,N,      0,                 \n \tfig\tsweet\\n\n \tpear\tgreen\\n\n");
  run("history memo");
  EXPECT_EQ(status, 1) << "the history cannot be read";
}

}  // namespace
