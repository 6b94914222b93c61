// jevdb's records as text: escapes and UTF-8 both ways, list piped into add,
// find, dump and load, and a note database's header record added in the run
// that adds its notes.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam.h"
#include "storage/jevdb_fixture.h"
#include "support/text.h"

namespace {

using record = std::vector<std::string>;

// Both lists end with a null pointer, since the calls that take them are given no count.
const char* const NOTE_FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

// Makes a database of the note fields with a Title index in process, the
// records stored byte for byte as given, in this order.
void make_db(const char* name, const std::vector<record>& records, btree_compare compare = nullptr) {
  // A failed ASSERT returns from this function only, so the calling test goes on with the failure
  // recorded.
  isam_db* db = isamcreate(name, 512, NOTE_FIELDS, compare);
  ASSERT_NE(db, nullptr);
  std::vector<char> buffer(32768);
  ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer.data(), compare), 1);
  for (const auto& r : records) {
    // Each record needs at least three values, in the order of NOTE_FIELDS. They pass as C
    // strings, so a value would end at its first zero byte.
    const char* values[] = {r[0].c_str(), r[1].c_str(), r[2].c_str()};
    ASSERT_EQ(isamadd(db, nullptr, values), 1);
  }
  ASSERT_EQ(isamclose(db), 1);
}

// The records of a database in the order of an index, read in process.
std::vector<record> stored(const char* name, const char* index, btree_compare compare = nullptr) {
  // An empty result can mean that the database did not open, that it has no such index, or that it
  // holds no records.
  std::vector<record> out;
  isam_db* db = isamopen(name, compare);
  if (db == nullptr) return out;
  isam_index* ix = isamindex(db, index);
  std::vector<char> buffer(32768);
  char* values[4];
  // A missing index gives -1, which skips the loop but still reaches isamclose.
  for (int r = ix != nullptr ? isamfirst(db, ix) : -1; r == 1; r = isamnext(db, ix)) {
    if (isamread(db, ix, values, buffer.data(), static_cast<int>(buffer.size())) != 1) break;
    // The values are copied into strings here because the next round reads into the same buffer.
    out.push_back({values[0], values[1], values[2]});
  }
  isamclose(db);
  return out;
}

// Builds the Note value of a header record, with the count right-aligned in seven places:
// header('S', 3) starts with six spaces, then "3,S,". The count may have at most seven digits,
// because the padding length is unsigned and would wrap round.
std::string header(char letter, int count) {
  std::string n = std::to_string(count);
  return std::string(7 - n.size(), ' ') + n + "," + letter + ",      0,                 ";
}

// One awkward value a line: its bytes, its raw text and its UTF-8 text.
struct value_case {
  // bytes is the value as stored, raw the text expected without an option, and utf8 the text
  // expected with --utf8.
  std::string bytes, raw, utf8;
};

// A lead byte without its trail byte is escaped in both forms. Bytes such as 0x80 stay as they are
// in raw text and become \x escapes only in UTF-8, where no character would bring them back.
const value_case VALUES[] = {
    {"line one\nline two\n", "line one\\nline two\\n", "line one\\nline two\\n"},
    {"a\tb\rc\\d", "a\\tb\\rc\\\\d", "a\\tb\\rc\\\\d"},
    {"\x95\x5C\x8E\xA6", "\x95\x5C\x8E\xA6", U8(u8"表示")},       // a trail byte 0x5C is no backslash
    {"\x81", "\\x81", "\\x81"},                              // a lead byte without its trail byte
    {"\x81\t", "\\x81\\t", "\\x81\\t"},
    {"\xB1\xB2", "\xB1\xB2", U8(u8"ｱｲ")},                          // half-width katakana
    {"\x80\xFD", "\x80\xFD", "\\x80\\xFD"},                  // bytes of no character
    {"\xED\x40", "\xED\x40", "\\xED\\x40"},                  // 纊 by its second code, which UTF-8 cannot keep
    {"\xFA\x5C", "\xFA\x5C", U8(u8"纊")},
};

using JevdbProgram = jevdb_fixture;

TEST_F(JevdbProgram, ValuesAreWrittenOneRecordALineAndReadBack) {
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "raw");
    std::vector<record> records;
    // Titles run from t0 to t8, so Title order equals the order of VALUES, which the expected
    // listing relies on. Beyond ten rows this breaks: t10 would sort before t2.
    for (const auto& v : VALUES) records.push_back({" ", "t" + std::to_string(records.size()), v.bytes});
    std::string db = utf8 ? "u" : "r";
    make_db(db.c_str(), records);
    std::string expected;
    for (size_t i = 0; i < records.size(); ++i)
      expected += " \t" + records[i][1] + "\t" + (utf8 ? VALUES[i].utf8 : VALUES[i].raw) + "\n";
    std::string option = utf8 ? "--utf8 " : "";
    std::string listed = run(option + "list " + db + " Title");
    EXPECT_EQ(listed, expected);
    ASSERT_EQ((run("create " + db + "2 Item Title Note"), status), 0);
    ASSERT_EQ((run("index " + db + "2 Title Title"), status), 0);
    // The listing goes back in unchanged, under the same option that wrote it.
    run(option + "add " + db + "2 Title", listed);
    EXPECT_EQ(status, 0) << err();
    // Comparing the stored bytes with the originals catches a mistake that list and add make
    // alike, which comparing two listings would hide.
    EXPECT_EQ(stored((db + "2").c_str(), "Title"), records);
  }
}

TEST_F(JevdbProgram, TextThatCannotBeReadIsReportedAndSkipped) {
  make_notes();
  // Value 1 is the single space before the tab, so the faults lie in value 2, the Title. Only the
  // fourth line is good: \x41 is read as A, giving okA.
  run("add notes Title", " \tbad\\q\n \tcut\\\n \thex\\x4\n \tok\\x41\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("line 1: value 2: unknown escape \\q"), std::string::npos) << err();
  EXPECT_NE(err().find("line 2: value 2: a backslash ends the value"), std::string::npos) << err();
  EXPECT_NE(err().find("line 3: value 2: \\x needs two hexadecimal digits"), std::string::npos) << err();
  // After the byte order mark, the first Title is a three-byte sequence cut after two bytes. The
  // second is valid UTF-8, but its character is not in Shift-JIS.
  run("--utf8 add notes Title", "\xEF\xBB\xBF \t\xE6\x97\n \t\xF0\x9F\x98\x80\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("line 1: value 2: not UTF-8"), std::string::npos) << err();
  EXPECT_NE(err().find("line 2: value 2: U+1F600 has no Shift-JIS form"), std::string::npos) << err();
  EXPECT_EQ(run("list notes Title"), " \tapple\tred\n \tfig\t\n \tokA\t\n \tpear\tgreen\n");
  // A byte order mark before the first line of UTF-8 input is no part of it.
  run("--utf8 add notes Title", "\xEF\xBB\xBF \tbom\n");
  EXPECT_EQ(status, 0) << err();
  EXPECT_EQ(run("find notes Title bom"), " \tbom\t\n");
}

// A note database copied through its listing: the header record and notes of
// several lines, one selected, in both encodings.
TEST_F(JevdbProgram, ListPipedIntoAddGivesAnEqualNoteDatabase) {
  // The header's count has to be true from the start, because make_db stores it as given: three
  // notes follow it.
  std::vector<record> notes = {{" ", "\x01", header('S', 3)},
                               {" ", "shopping", "milk\nbread\n\x93\xFA\x96\x7B\x92\x83\n"},
                               {"\x0E", "\x95\x5C", "tab\there\nand a back\\slash\n"},
                               {" ", "\n", "an empty title\n\n"}};
  make_db("memo", notes);
  for (const char* option : {"", "--utf8 "}) {
    SCOPED_TRACE(option);
    std::string copy = *option != 0 ? "copy8" : "copy";
    ASSERT_EQ((run("create " + copy + " Item Title Note"), status), 0);
    ASSERT_EQ((run("index " + copy + " Title Title"), status), 0);
    // The inner run is an argument, so the listing is complete before the outer run rewrites
    // in.txt and out.txt. The status checked next is that of add.
    run(std::string(option) + "add " + copy + " Title", run(std::string(option) + "list memo Title"));
    ASSERT_EQ(status, 0) << err();
    // Title order is compared because the physical orders differ: the copy is written in the order
    // of the listing, where the note titled with a line break follows the header, while in memo it
    // is stored last.
    EXPECT_EQ(stored(copy.c_str(), "Title"), stored("memo", "Title"));
    // The header arrives with count 3 and three notes follow it. The result is 3 and not 6, so the
    // copied count is not simply added to.
    EXPECT_EQ(stored(copy.c_str(), "Physical Index")[0][2], header('S', 3)) << "the count stays true";
    EXPECT_EQ((run("check " + copy), status), 0) << run("check " + copy);
  }
}

// The header record added in the same run as the notes: the Title order
// follows its case letter and the notes after it are counted.
TEST_F(JevdbProgram, HeaderRecordAddedWithTheNotes) {
  // N orders by byte value, so A and B come before a and b. S ignores case, and equal titles keep
  // the order they were added in: a before A, b before B.
  struct {
    char letter;
    std::vector<std::string> order;
  } cases[] = {
      {'N', {"\x01", "A", "B", "a", "b"}},
      {'S', {"\x01", "a", "A", "b", "B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    std::string db = std::string("CASE") + c.letter;
    ASSERT_EQ((run("create " + db + " Item Title Note"), status), 0);
    ASSERT_EQ((run("index " + db + " Title Title"), status), 0);
    // The doubled backslash passes the four characters \x01 to jevdb, which decodes them into the
    // header's Title. The count of 7 is deliberately untrue.
    run("add " + db + " Title", " \t\\x01\t" + header(c.letter, 7) + "\n \ta\n \tb\n \tA\n \tB\n");
    ASSERT_EQ(status, 0) << err();
    std::vector<std::string> titles;
    for (const auto& r : stored(db.c_str(), "Title", c.letter == 'N' ? exact_compare : nullptr)) titles.push_back(r[1]);
    EXPECT_EQ(titles, c.order);
    // The count sits at offset 26: the first record starts at 20, then come two bytes of length
    // word, two for the Item (a space and its zero byte) and two for the Title (0x01 and its zero
    // byte).
    EXPECT_EQ(read_host_file(dir.at(db + ".DB")).substr(26, 7), "      4") << "the four notes, not the 7 written";
    std::string check = run("check " + db);
    EXPECT_EQ(status, 0) << check;
  }
}

TEST_F(JevdbProgram, FindEqualKeysAndPrefixes) {
  make_db("fruit", {{" ", "apple", "1"}, {" ", "APPLE", "2"}, {" ", "apples", "3"}, {" ", "ap", "4"},
                    {" ", "banana", "5"}, {" ", "\x93\x8C\x8B\x9E", "6"}});
  // Status 0 means found, 1 that no key matched, and 2 that the request itself is wrong: too many
  // or no key values, the physical order, a zero byte or an unknown escape. With --prefix, ap
  // gives 4123 because the shorter key sorts first, while APPL leaves record 4 out.
  struct {
    std::string args;
    std::string notes;  // the Note values found, in order
    int status;
  } cases[] = {
      {"find fruit Title apple", "12", 0},
      {"find fruit Title APPLE", "12", 0},
      {"find --prefix fruit Title ap", "4123", 0},
      {"find --prefix fruit Title APPL", "123", 0},
      {"find --prefix fruit Title b", "5", 0},
      {"find fruit Title appl", "", 1},
      {"find fruit Title zz", "", 1},
      {"--utf8 find fruit Title " + U8(u8"東京"), "6", 0},
      {"find fruit Title \x93\x8C\x8B\x9E", "6", 0},
      {"find fruit Title a b", "", 2},
      {"find fruit 'Physical Index' apple", "", 2},
      {"find fruit Title", "", 2},
      {"find fruit Title 'a\\x00b'", "", 2},
      {"find fruit Title 'a\\q'", "", 2},
  };
  for (const auto& c : cases) {
    std::string out = run(c.args);
    EXPECT_EQ(status, c.status) << c.args << "\n" << err();
    std::string notes;  // each line ends with its one-letter Note
    // Picks the byte before each line break, so this works only while every Note in fruit is a
    // single plain character.
    for (size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', end + 1)) notes += out[end - 1];
    EXPECT_EQ(notes, c.notes) << c.args << "\n" << out;
  }
  // An exact comparison tells the cases apart; an index of two key fields.
  make_db("exact", {{" ", "apple", "1"}, {" ", "APPLE", "2"}, {"x", "apple", "3"}}, exact_compare);
  EXPECT_EQ(run("-x find exact Title apple"), " \tapple\t1\nx\tapple\t3\n");
  ASSERT_EQ((run("-x index exact Both Item Title"), status), 0) << err();
  // Fewer values than the index has key fields are enough: x selects by Item alone.
  EXPECT_EQ(run("-x find exact Both x"), "x\tapple\t3\n");
  EXPECT_EQ(run("-x find exact Both ' ' APPLE"), " \tAPPLE\t2\n");
  // The prefix applies to the last value given. Item must be a space in full and only Title may be
  // longer than a; APPLE is left out because the comparison is exact.
  EXPECT_EQ(run("-x find --prefix exact Both ' ' a"), " \tapple\t1\n");
}

TEST_F(JevdbProgram, DumpLoadDumpIsTheSameText) {
  make_db("memo", {{" ", "\x01", header('N', 4)},
                   {" ", "two\tlines", "one\ntwo\n"},
                   {" ", "gone", "deleted below, leaving a free chunk"},
                   {"\x0E", "\x95\x5C", "back\\slash\r\n"},
                   {" ", "Zed", ""}},
          exact_compare);
  // No -x is needed here, as the header's letter N settles the comparison. Deleting gone leaves
  // the header and three notes, hence the 4 in the end line below.
  ASSERT_EQ((run("delete memo Title", "gone\n"), status), 0) << err();
  ASSERT_EQ((run("index memo ByNote Note Item"), status), 0) << err();
  for (const char* option : {"", "--utf8 "}) {
    SCOPED_TRACE(option);
    std::string copy = *option != 0 ? "copy8" : "copy";
    std::string dump = run(std::string(option) + "dump memo");
    ASSERT_EQ(status, 0) << err();
    // Everything before the first record line is the head: format line, fields, then the indexes
    // in the order they were created.
    EXPECT_EQ(dump.substr(0, dump.find("record")),
              std::string("dump\t1\t") + (*option != 0 ? "utf-8" : "sjis") +
                  "\nfields\tItem\tTitle\tNote\nindex\tTitle\texact\tTitle\nindex\tByNote\texact\tNote\tItem\n");
    EXPECT_EQ(dump.substr(dump.rfind("end")), "end\t4\n");
    // load gets no --utf8 in either pass, since the first line of the dump names its encoding.
    run("load " + copy, dump);
    ASSERT_EQ(status, 0) << err();
    // The texts are equal although memo has a free chunk, because a dump holds records and not the
    // layout of the file.
    EXPECT_EQ(run(std::string(option) + "dump " + copy), dump);
    EXPECT_EQ(stored(copy.c_str(), "ByNote", exact_compare), stored("memo", "ByNote", exact_compare));
    EXPECT_EQ((run("check " + copy), status), 0) << run("check " + copy);
  }
}

TEST_F(JevdbProgram, LoadRefusesWhatItCannotTakeAndLeavesNothing) {
  make_db("memo", {{" ", "a", "1"}, {" ", "b", "2"}});
  std::string dump = run("dump memo");
  ASSERT_EQ(status, 0);
  std::string before = read_host_file(dir.at("MEMO.DB"));
  run("load memo", dump);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("exists already"), std::string::npos) << err();
  EXPECT_EQ(read_host_file(dir.at("MEMO.DB")), before);
  // A valid head, with fields and the Title index, so that the cases built on it fail at their
  // record or end lines.
  std::string head = dump.substr(0, dump.find("record"));
  struct {
    std::string text, message;
  } cases[] = {
      {"", "the dump is empty"},
      {"fields\tA\n", "not a dump of jevdb"},
      {dump.substr(0, dump.rfind("end")), "the dump ends before its end line"},
      {head + "record\t \tx\n", "2 values for 3 fields"},
      {head + "record\t \tx\\q\t\nend\t1\n", "unknown escape"},
      {head + "record\t \tx\t\nend\t2\n", "the end line does not count 1 records"},
      {head + "end\t0\nrecord\t \tx\t\n", "text after the end line"},
      {"dump\t1\tsjis\nfields\tA\tB\nindex\tI\tfold\tA\nindex\tJ\texact\tB\nend\t0\n", "compare alike"},
      {"dump\t1\tsjis\nfields\tA\nindex\tI\tfold\tNone\nend\t0\n", "cannot create index I"},
  };
  for (const auto& c : cases) {
    // Each case loads under the same name, so files left by one would make the next fail with
    // "exists already" in place of its own message.
    run("load new", c.text);
    EXPECT_EQ(status, 1) << c.message;
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
    EXPECT_FALSE(dos_file_exists("NEW.DB")) << c.message;
    EXPECT_FALSE(dos_file_exists("NEW.IDX")) << c.message;
  }
}


// The bytes of a text that would act on a terminal: C0 bytes but TAB and LF,
// DEL, and in UTF-8 the C1 controls (U+0080 to U+009F).
std::string controls_in(const std::string& text, bool utf8) {
  std::string found;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) found += text[i];
    if (utf8 && b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      found += text.substr(i, 2);
  }
  return found;
}

// Values that would drive the terminal of whoever lists them, and Shift-JIS
// characters whose bytes look like controls of another code: their raw text.
const value_case HOSTILE[] = {
    {"\x1B]2;owned\x07", "\\x1B]2;owned\\x07", ""},                  // sets the window title
    {"\x1B]52;c;ZWNobyBoaQ==\x07", "\\x1B]52;c;ZWNobyBoaQ==\\x07", ""},  // writes the clipboard
    {"\x1B[6n", "\\x1B[6n", ""},                                    // asks for a report typed back
    {"\x1B[?1049h\x1B" "c", "\\x1B[?1049h\\x1Bc", ""},
    {"a\x7F" "b\x01\x08\x0B\x0C\x0E\x1F", "a\\x7Fb\\x01\\x08\\x0B\\x0C\\x0E\\x1F", ""},
    {"\x81\x9B\x81\x9D\x83\x90\x88\x9F", "\x81\x9B\x81\x9D\x83\x90\x88\x9F", ""},  // trail bytes 0x9B, 0x9D, 0x90, 0x9F
    {"\x95\x5C\x1B[6n", "\x95\x5C\\x1B[6n", ""},                    // trail byte 0x5C, then ESC
    {"\x81\x7E\x81\x40\x88\x5B", "\x81\x7E\x81\x40\x88\x5B", ""},   // trail bytes 0x7E, 0x40, 0x5B ('[')
    {"\x81\x1B[6n", "\\x81\\x1B[6n", ""},                           // a lead byte before ESC is no pair
    {"\x9B" "6n\x9D", "\\x9B6n\\x9D", ""},                          // C1 CSI and OSC as lone lead bytes
};

// list, find and dump write no byte that acts on a terminal, in either
// encoding, and what they write reads back to the same bytes: list into add,
// list's keys into delete, find by the listed key, dump into load.
TEST_F(JevdbProgram, ControlBytesAreWrittenAsEscapesAndReadBack) {
  std::vector<record> records;
  for (const auto& v : HOSTILE) records.push_back({" ", "t" + std::to_string(records.size()) + v.bytes, v.bytes});
  make_db("evil", records);
  std::string expected;
  for (size_t i = 0; i < records.size(); ++i)
    expected += " \tt" + std::to_string(i) + HOSTILE[i].raw + "\t" + HOSTILE[i].raw + "\n";
  EXPECT_EQ(run("list evil Title"), expected);
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "raw");
    const std::string option = utf8 ? "--utf8 " : "";
    const std::string copy = utf8 ? "copy8" : "copy";
    const std::string listed = run(option + "list evil Title");
    ASSERT_EQ(status, 0) << err();
    EXPECT_EQ(controls_in(listed, utf8), "") << listed;
    ASSERT_EQ((run("create " + copy + " Item Title Note"), status), 0);
    ASSERT_EQ((run("index " + copy + " Title Title"), status), 0);
    run(option + "add " + copy + " Title", listed);
    EXPECT_EQ(status, 0) << err();
    EXPECT_EQ(stored(copy.c_str(), "Title"), stored("evil", "Title"));

    // find by each listed Title gives that line back.
    size_t from = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      const std::string line = listed.substr(from, listed.find('\n', from) + 1 - from);
      from += line.size();
      const std::string key = line.substr(2, line.find('\t', 2) - 2);
      const std::string found = run(option + "find evil Title '" + key + "'");
      EXPECT_EQ(status, 0) << key << "\n" << err();
      EXPECT_EQ(found, line);
      EXPECT_EQ(controls_in(found, utf8), "");
    }

    // The listed keys delete every record of the copy.
    std::string keys;
    for (size_t at = 0; at < listed.size(); at = listed.find('\n', at) + 1) {
      const size_t title = at + 2;
      keys += listed.substr(title, listed.find('\t', title) - title) + "\n";
    }
    run(option + "delete " + copy + " Title", keys);
    EXPECT_EQ(status, 0) << err();
    EXPECT_TRUE(stored(copy.c_str(), "Title").empty());

    const std::string dump = run(option + "dump evil");
    ASSERT_EQ(status, 0) << err();
    EXPECT_EQ(controls_in(dump, utf8), "") << dump;
    run("load " + copy + "d", dump);
    ASSERT_EQ(status, 0) << err();
    EXPECT_EQ(stored((copy + "d").c_str(), "Physical Index"), stored("evil", "Physical Index"));
  }
}

// Field and index names are written as values are: a name with a control
// byte comes out escaped in the dump and goes back in by load. A message that
// quotes the input escapes it too.
TEST_F(JevdbProgram, NamesAndMessagesWriteControlBytesAsEscapes) {
  ASSERT_EQ((run("create ctl Item \"$(printf 'Ti\\033]2;x\\007')\" Note"), status), 0) << err();
  ASSERT_EQ((run("index ctl \"$(printf 'By\\033[6n')\" \"$(printf 'Ti\\033]2;x\\007')\""), status), 0) << err();
  run("add ctl 'Physical Index'", " \tone\\x1B\tx\n");
  ASSERT_EQ(status, 0) << err();
  const std::string dump = run("dump ctl");
  ASSERT_EQ(status, 0) << err();
  EXPECT_EQ(dump,
            "dump\t1\tsjis\nfields\tItem\tTi\\x1B]2;x\\x07\tNote\nindex\tBy\\x1B[6n\tfold\tTi\\x1B]2;x\\x07\n"
            "record\t \tone\\x1B\tx\nend\t1\n");
  run("load ctl2", dump);
  ASSERT_EQ(status, 0) << err();
  EXPECT_EQ(run("dump ctl2"), dump);
  EXPECT_EQ(run("list ctl2 \"$(printf 'By\\033[6n')\""), " \tone\\x1B\tx\n");

  // Input quoted in messages, and malformed escapes named by their line.
  run("load ctl3", "dump\t1\tsjis\nfields\tA\n\\x1B]2;x\\x07\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("dump line 3: unknown line \"\\x1B]2;x\\x07\""), std::string::npos) << err();
  run("add ctl2 'Physical Index'", " \ta\\\x1B\n \tb\\xG0\n \tc\\x7\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("line 1: value 2: unknown escape \\\\x1B, skipped"), std::string::npos) << err();
  EXPECT_NE(err().find("line 2: value 2: \\x needs two hexadecimal digits"), std::string::npos) << err();
  EXPECT_NE(err().find("line 3: value 2: \\x needs two hexadecimal digits"), std::string::npos) << err();
  EXPECT_EQ(controls_in(err(), false), "") << err();
  const std::string before = read_host_file(dir.at("CTL2.DB"));
  run("delete ctl2 \"$(printf 'By\\033[6n')\"", "one\\x1\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("line 1: value 1: \\x needs two hexadecimal digits"), std::string::npos) << err();
  EXPECT_EQ(read_host_file(dir.at("CTL2.DB")), before);
}

}  // namespace

namespace {

// Records of every byte a value may hold (all but zero), the awkward ones
// most often: lead bytes with and without their trail, trail bytes 0x5C,
// control bytes, DEL and bytes of no character.
std::vector<record> random_records(size_t count, uint32_t seed) {
  static const char AWKWARD[] = "\x01\t\n\r\x1B\x1F \\\x5C\x7F\x80\x81\x9F\xA0\xE0\xFC\xFD\xFF" "a0[";
  std::mt19937 rng(seed);
  const auto value = [&](size_t longest) {
    std::string v(rng() % longest, ' ');
    for (auto& c : v) c = static_cast<char>(rng() % 2 == 0 ? 1 + rng() % 255 : AWKWARD[rng() % (sizeof AWKWARD - 1)]);
    return v;
  };
  std::vector<record> out;
  for (size_t i = 0; i < count; ++i) out.push_back({value(3), std::to_string(i % 97) + value(20), value(400)});
  return out;
}

// A database's file name: its name in capitals.
std::string upper(std::string name) {
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

// A dump loaded and a listing added make the very files the record manager
// writes when it adds the same records one by one (more records than one
// unit of the run holds), in both encodings of the text.
TEST_F(JevdbProgram, LoadAndAddOfRandomRecordsWriteTheFilesOfSingleAdds) {
  const std::vector<record> records = random_records(2600, 29);
  make_db("model", records);
  // The records as the Title index orders them: what list gives, and so the
  // order add stores them in.
  make_db("ordered", stored("model", "Title"));
  const std::string model_db = read_host_file(dir.at("MODEL.DB")), model_idx = read_host_file(dir.at("MODEL.IDX"));
  const std::string ordered_db = read_host_file(dir.at("ORDERED.DB"));
  const std::string ordered_idx = read_host_file(dir.at("ORDERED.IDX"));
  for (const char* option : {"", "--utf8 "}) {
    SCOPED_TRACE(option);
    const std::string o = option;
    const std::string loaded = *option != 0 ? "loaded8" : "loaded", added = *option != 0 ? "added8" : "added";
    run("load " + loaded, run(o + "dump model"));
    ASSERT_EQ(status, 0) << err();
    EXPECT_TRUE(read_host_file(dir.at(upper(loaded) + ".DB")) == model_db);
    EXPECT_TRUE(read_host_file(dir.at(upper(loaded) + ".IDX")) == model_idx);
    ASSERT_EQ((run("create " + added + " Item Title Note"), status), 0) << err();
    ASSERT_EQ((run("index " + added + " Title Title"), status), 0) << err();
    run(o + "add " + added + " Title", run(o + "list model Title"));
    ASSERT_EQ(status, 0) << err();
    EXPECT_EQ(stored(added.c_str(), "Title"), stored("model", "Title"));
    EXPECT_TRUE(read_host_file(dir.at(upper(added) + ".DB")) == ordered_db);
    EXPECT_TRUE(read_host_file(dir.at(upper(added) + ".IDX")) == ordered_idx);
  }
}
