// A note database's header record through jevdb: never deleted, and its count
// kept in the header found through the Title index, wherever the header lies
// in the data file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/isam/isam.h"
#include "storage/jevdb_fixture.h"
#include "support/temp_dir.h"

namespace {

using JevdbProgram = jevdb_fixture;

const char* const NOTE_FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

std::string header_note(char letter, int count) {
  std::string n = std::to_string(count);
  return std::string(7 - n.size(), ' ') + n + "," + letter + ",      0,                 ";
}

// The titles of a database in Title order, read in process.
std::vector<std::string> titles(const char* name, btree_compare compare) {
  std::vector<std::string> out;
  isam_db* db = isamopen(name, compare);
  if (db == nullptr) return out;
  isam_index* ix = isamindex(db, "Title");
  std::vector<char> buffer(32768);
  char* values[4];
  for (int r = ix != nullptr ? isamfirst(db, ix) : -1; r == 1; r = isamnext(db, ix)) {
    if (isamread(db, ix, values, buffer.data(), static_cast<int>(buffer.size())) != 1) break;
    out.push_back(values[1]);
  }
  isamclose(db);
  return out;
}

// The header record is the program's own: every way of naming it in the
// input of delete is refused, the files stay byte for byte, check stays
// clean; the other lines of the input are deleted.
TEST_F(JevdbProgram, DeleteRefusesTheHeaderRecord) {
  ASSERT_EQ((run("create memo Item Title Note"), status), 0) << err();
  ASSERT_EQ((run("index memo Title Title"), status), 0) << err();
  run("add memo Title", " \t\\x01\t" + header_note('S', 0) + "\n \tone\tx\n \ttwo\ty\n");
  ASSERT_EQ(status, 0) << err();
  const std::string data = read_host_file(dir.at("MEMO.DB"));
  const std::string index = read_host_file(dir.at("MEMO.IDX"));
  ASSERT_EQ(data.substr(26, 7), "      2");
  struct {
    std::string args, input;
  } cases[] = {
      {"delete memo Title", "\\x01\n"},
      {"delete memo Title", "\x01\n"},
      {"--utf8 delete memo Title", "\\x01\n"},
      {"--sync delete memo Title", "\\x01\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " <<< " + c.input);
    run(c.args, c.input);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err().find("line 1: the header record of a note database (it counts the notes) is never deleted"),
              std::string::npos)
        << err();
    EXPECT_EQ(read_host_file(dir.at("MEMO.DB")), data);
    EXPECT_EQ(read_host_file(dir.at("MEMO.IDX")), index);
    EXPECT_EQ(run("check memo"), "ok: 3 records, 0 free chunks\n");
    EXPECT_EQ(status, 0);
  }
  // jevdb list memo Title | cut -f2 | jevdb delete memo Title
  std::string keys;
  const std::string listed = run("list memo Title");
  for (size_t at = 0; at < listed.size(); at = listed.find('\n', at) + 1)
    keys += listed.substr(at + 2, listed.find('\t', at + 2) - at - 2) + "\n";
  ASSERT_EQ(keys, "\\x01\none\ntwo\n");
  run("delete memo Title", keys);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("line 1: the header record"), std::string::npos) << err();
  EXPECT_EQ(titles("memo", nullptr), std::vector<std::string>{"\x01"});
  const std::string after = read_host_file(dir.at("MEMO.DB"));
  EXPECT_EQ(after.substr(20, 42), data.substr(20, 2) + std::string(" \0\x01\0", 4) + header_note('S', 0) + '\0');
  EXPECT_EQ(run("check memo").rfind("ok: 1 records", 0), 0u);
  EXPECT_EQ(status, 0);
}

// A header record that is not the first record of the data file (a note
// stored before it): add and delete write the count into the header, the
// record before it keeps its bytes, and the Title order is the one the
// header's case letter asks for.
TEST_F(JevdbProgram, TheCountGoesIntoTheHeaderWhereverItLies) {
  struct {
    char letter;
    btree_compare compare;
    std::vector<std::string> order;
  } cases[] = {
      {'S', nullptr, {"\x01", "a", "B", "first"}},
      {'N', exact_compare, {"\x01", "B", "a", "first"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    const std::string name = std::string("moved") + c.letter;
    const std::string file = dir.at("MOVED" + std::string(1, c.letter) + ".DB");
    isam_db* db = isamcreate(name.c_str(), 512, NOTE_FIELDS, c.compare);
    ASSERT_NE(db, nullptr);
    std::vector<char> buffer(32768);
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer.data(), c.compare), 1);
    const char* first[] = {" ", "first", "a note stored before the header\n", nullptr};
    ASSERT_EQ(isamadd(db, nullptr, first), 1);
    const std::string note = header_note(c.letter, 1);
    const char* header[] = {" ", "\x01", note.c_str(), nullptr};
    ASSERT_EQ(isamadd(db, nullptr, header), 1);
    ASSERT_EQ(isamclose(db), 1);
    const std::string before = read_host_file(file);
    const size_t at = 20 + 2 + 2 + 6 + 33;  // the header's address, after the first record
    ASSERT_EQ(before.substr(at + 4, 2), std::string("\x01\0", 2));
    const std::string first_bytes = before.substr(20, at - 20);

    run("add " + name + " Title", " \tB\tx\n \ta\ty\n");
    ASSERT_EQ(status, 0) << err();
    std::string data = read_host_file(file);
    EXPECT_EQ(data.substr(at + 6, 7), "      3");
    EXPECT_EQ(data.substr(20, at - 20), first_bytes) << "the record where a fixed place would have been";
    EXPECT_EQ(titles(name.c_str(), c.compare), c.order);
    EXPECT_EQ(run("check " + name), "ok: 4 records, 0 free chunks\n");

    run("delete " + name + " Title", "first\n\\x01\n");
    EXPECT_EQ(status, 1) << "the header line is refused";
    data = read_host_file(file);
    EXPECT_EQ(data.substr(at, 6 + note.size() + 1),
              before.substr(at, 6) + header_note(c.letter, 2) + '\0');
    EXPECT_EQ(run("check " + name).rfind("ok: 3 records", 0), 0u) << run("check " + name);
    EXPECT_EQ(status, 0);
  }
}

// A file that begins as a note database but whose Title index does not begin
// with its header record (an empty key before it): add and delete would put
// the count elsewhere, so they change nothing and say why.
TEST_F(JevdbProgram, AddAndDeleteRefuseAHeaderThatIsNotFirstInTitleOrder) {
  ASSERT_EQ((run("create memo Item Title Note"), status), 0) << err();
  ASSERT_EQ((run("index memo Title Title"), status), 0) << err();
  run("add memo Title", " \t\\x01\t" + header_note('S', 0) + "\n \tone\tx\n");
  ASSERT_EQ(status, 0) << err();
  isam_db* db = isamopen("memo", nullptr);
  ASSERT_NE(db, nullptr);
  const char* const empty[] = {" ", "", "lost\n", nullptr};
  ASSERT_EQ(isamadd(db, isamindex(db, "Title"), empty), 1);
  ASSERT_EQ(isamclose(db), 1);
  const std::string data = read_host_file(dir.at("MEMO.DB"));
  const std::string index = read_host_file(dir.at("MEMO.IDX"));
  for (const char* command : {"add memo Title", "delete memo Title"}) {
    SCOPED_TRACE(command);
    run(command, " \ttwo\tz\n");
    EXPECT_EQ(status, 1);
    EXPECT_NE(err().find("memo: a note database whose first record in Title order is no header record"),
              std::string::npos)
        << err();
    EXPECT_EQ(read_host_file(dir.at("MEMO.DB")), data);
    EXPECT_EQ(read_host_file(dir.at("MEMO.IDX")), index);
  }
}

}  // namespace
