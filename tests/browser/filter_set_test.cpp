// Filter sets against a plain filter of every note in Title order: seeded
// random databases of both letter-case letters, with freed and reused space,
// random texts typed one character at a time and taken back again; an index
// key that names no record in the data file fails the filter.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "browser/filter_set.h"
#include "platform/files.h"
#include "platform/glyphs.h"
#include "shell/note_db.h"
#include "support/note_build.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// Pieces of text, one character each (or a blank or a line end): letters of
// both cases, double-byte characters whose bytes hide other characters
// (ｈ 82 88, 亜 88 9F, 檗 9F 40, 表 95 5C), their lone trail bytes as
// characters (@, \), half-width katakana, and a lone lead byte, which takes
// the next byte as its trail or, at a field's end, stands alone.
const std::vector<std::string> PIECES = {"a", "b", "A", "B", "@", "\\", "\xB1", "\x82\x88", "\x88\x9F", "\x9F\x40",
                                         "\x95\x5C", "\x88"};

// Does the field hold the word at one of its character starts?
bool model_holds(const std::string& field, const std::string& word) {
  for (size_t i = 0; i < field.size(); i += sjis_lead(static_cast<unsigned char>(field[i])) && i + 1 < field.size() ? 2 : 1)
    if (field.compare(i, word.size(), word) == 0) return true;
  return false;
}

std::vector<std::string> model_words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text + " ") {
    if (c != ' ') {
      w += c;
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  return out;
}

struct walked {
  std::string title, note;
};

struct filter_set_test : ::testing::Test {
  temp_drive drive;
  note_db db{};
  std::mt19937 rng{20261220};

  void SetUp() override { note_db_construct(&db); }
  void TearDown() override { note_db_destroy(&db, 0); }

  std::string random_text(int min, int max, bool blanks) {
    std::string t;
    const int n = std::uniform_int_distribution<int>(min, max)(rng);
    for (int i = 0; i < n; ++i) {
      const int k = std::uniform_int_distribution<int>(0, static_cast<int>(PIECES.size()) + (blanks ? 1 : -1))(rng);
      if (k < static_cast<int>(PIECES.size())) t += PIECES[static_cast<size_t>(k)];
      else if (k == static_cast<int>(PIECES.size())) t += ' ';
      else t += '\n';
    }
    return t;
  }

  // Every note in Title order, read by the browser's walk.
  std::vector<walked> walk() {
    std::vector<walked> out;
    for (int r = note_to_first(&db); r == 1; r = isamnext(db.database, db.index)) {
      EXPECT_EQ(note_read_current(&db), 1);
      out.push_back({rec_fields[1], rec_fields[2] != nullptr ? rec_fields[2] : ""});
    }
    return out;
  }

  // filter_apply, or (piece > 0) its scan in pieces of that many bytes.
  int apply(filter_set& set, const std::string& text, int64_t piece) {
    if (piece == 0) return filter_apply(&set, &db, text.c_str());
    int r = filter_apply_begin(&set, &db, text.c_str());
    while (r == 0) r = filter_apply_more(&set, &db, piece);
    return r;
  }

  // The places of the hits, first to last.
  static std::vector<int32_t> hits(const filter_set& set) {
    std::vector<int32_t> out;
    for (int32_t p = filter_next(&set, -1); p >= 0; p = filter_next(&set, p)) out.push_back(p);
    return out;
  }
  static std::vector<int32_t> hits_backwards(const filter_set& set) {
    std::vector<int32_t> out;
    for (int32_t p = filter_prev(&set, filter_notes_count(&set)); p >= 0; p = filter_prev(&set, p))
      out.insert(out.begin(), p);
    return out;
  }
  static std::vector<int32_t> expected(const std::vector<walked>& notes, const std::string& text) {
    const std::vector<std::string> words = model_words(text);
    std::vector<int32_t> out;
    for (size_t p = 0; p < notes.size(); ++p) {
      bool all = true;
      for (const std::string& w : words) all = all && (model_holds(notes[p].title, w) || model_holds(notes[p].note, w));
      if (all) out.push_back(static_cast<int32_t>(p));
    }
    return out;
  }
};

using BrowserFilterSet = filter_set_test;

TEST_F(BrowserFilterSet, HitsAreThePlainFilterOfEveryNoteInTitleOrder) {
  // Examined one by one, or by the scan of the data file cut into segments
  // for one thread or several (more threads than a small file has places
  // for, too), at once or in pieces of a few records.
  struct way {
    const char* what;
    int32_t one_by_one_below;
    int threads;
    int64_t piece;
  } ways[] = {{"one by one", 1 << 30, 0, 0},         {"scan, 1 thread", 0, 1, 0},
              {"scan, 3 threads", 0, 3, 0},           {"scan, 64 threads", 0, 64, 0},
              {"scan in 200-byte pieces, 3 threads", 0, 3, 200}, {"scan in 1000-byte pieces, 1 thread", 0, 1, 1000}};
  int n = 0;
  for (char letter : {'S', 'N'}) {
    for (const way& how : ways) {
      const int32_t one_by_one_below = how.one_by_one_below;
      SCOPED_TRACE(std::string(1, letter) + " " + how.what);
      const std::string name = "r" + std::to_string(++n);
      std::vector<stored_note> notes;
      for (int i = 0; i < 160; ++i) notes.push_back({random_text(1, 5, true), random_text(0, 12, true)});
      build_notes(name.c_str(), letter, notes);
      ASSERT_EQ(note_open(&db, name.c_str(), "Title"), 1);
      // Free some space and fill part of it again, so that address order and
      // Title order differ and the data file holds free chunks.
      for (int i = 0; i < 40; ++i) {
        note_to_first(&db);
        const int steps = std::uniform_int_distribution<int>(0, 100)(rng);
        for (int k = 0; k < steps; ++k) isamnext(db.database, db.index);
        ASSERT_EQ(isamdelete(db.database, db.index, rec_buffer), 1);
      }
      for (int i = 0; i < 15; ++i) {
        const std::string t = random_text(1, 3, false), body = random_text(0, 4, true);
        char item[] = " ";
        rec_fields[0] = item;
        rec_fields[1] = const_cast<char*>(t.c_str());
        rec_fields[2] = const_cast<char*>(body.c_str());
        ASSERT_EQ(note_add(&db), 1);
      }
      const std::vector<walked> all = walk();

      filter_set set;
      set.one_by_one_below = one_by_one_below;
      set.scan_threads = how.threads;
      ASSERT_EQ(filter_build(&set, &db), 1);
      ASSERT_EQ(filter_notes_count(&set), static_cast<int32_t>(all.size()));
      for (int trial = 0; trial < 25; ++trial) {
        std::string text;
        const int words = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int w = 0; w < words; ++w) text += (w > 0 ? " " : "") + random_text(1, 3, false);
        // Typed one character at a time (narrowing), then taken back.
        std::vector<std::string> prefixes;
        for (size_t i = 1; i <= text.size(); i += sjis_lead(static_cast<unsigned char>(text[i - 1])) ? 2 : 1)
          prefixes.push_back(text.substr(0, sjis_lead(static_cast<unsigned char>(text[i - 1])) ? i + 1 : i));
        for (size_t i = prefixes.size(); i-- > 1;) prefixes.push_back(prefixes[i - 1]);
        for (const std::string& t : prefixes) {
          SCOPED_TRACE(utf8(t));
          ASSERT_EQ(apply(set, t, how.piece), 1);
          const std::vector<int32_t> want = expected(all, t);
          EXPECT_EQ(hits(set), want);
          EXPECT_EQ(hits_backwards(set), want);
          EXPECT_EQ(set.matches, static_cast<int32_t>(want.size()));
        }
      }
      ASSERT_EQ(filter_apply(&set, &db, "  "), 1);
      EXPECT_EQ(set.matches, static_cast<int32_t>(all.size())) << "no words: every note";
      note_close(&db);
    }
  }
}

// Writes a record's length word into the host file.
void put_word(const std::string& host, int32_t at, int16_t w) {
  std::string d = read_host_file(host);
  d[static_cast<size_t>(at)] = static_cast<char>(w & 0xFF);
  d[static_cast<size_t>(at) + 1] = static_cast<char>((w >> 8) & 0xFF);
  write_host_file(host, d);
}

int16_t word_at(const std::string& host, int32_t at) {
  const std::string d = read_host_file(host);
  return static_cast<int16_t>(static_cast<uint8_t>(d[static_cast<size_t>(at)]) |
                              (static_cast<uint8_t>(d[static_cast<size_t>(at) + 1]) << 8));
}

TEST_F(BrowserFilterSet, AKeyThatNamesNoRecordFailsTheFilter) {
  // The data file changed under the index: the record a Title key names is
  // marked free, or the record before it claims its bytes. Examined by the
  // scan, the note is never met; read at its address, a free chunk is no
  // record. Either way the filter fails with the record manager's I/O error
  // and holds no note, instead of leaving the note out unseen.
  struct damage {
    const char* what;
    bool read_one_by_one;  // is the damage seen by a read at the key's address
    void (*apply)(const std::string& host, int32_t before, int32_t named);
  } cases[] = {
      {"the record marked free", true,
       [](const std::string& h, int32_t, int32_t named) {
         put_word(h, named, static_cast<int16_t>(-word_at(h, named)));
       }},
      {"the record before it claims its bytes", false,
       [](const std::string& h, int32_t before, int32_t named) {
         ASSERT_EQ(before + 2 + word_at(h, before), named) << "adjacent records";
         put_word(h, before, static_cast<int16_t>(word_at(h, before) + 2 + word_at(h, named)));
       }},
  };
  // The scan runs with threads whose segments are cut at several places,
  // among them at or next to the damaged record (3: a third of the way).
  int n = 0;
  for (const damage& c : cases) {
    for (int threads : {0, 1, 2, 3, 5, 8, -1, -3}) {
      // Negative: that many threads, the scan in pieces of 100 bytes.
      const int64_t piece = threads < 0 ? 100 : 0;
      threads = std::abs(threads);
      const int32_t one_by_one_below = threads == 0 ? 1 << 30 : 0;
      if (one_by_one_below != 0 && !c.read_one_by_one) continue;
      SCOPED_TRACE(std::string(c.what) + (one_by_one_below == 0 ? ", by the scan, threads " + std::to_string(threads)
                                                                 : ", one by one") +
                   (piece > 0 ? ", in pieces" : ""));
      const std::string name = "dk" + std::to_string(++n);
      build_notes(name.c_str(), 'S', numbered_notes(30));
      ASSERT_EQ(note_open(&db, name.c_str(), "Title"), 1);
      filter_set set;
      set.one_by_one_below = one_by_one_below;
      set.scan_threads = threads;
      ASSERT_EQ(filter_build(&set, &db), 1);
      ASSERT_EQ(filter_apply(&set, &db, "note"), 1);
      ASSERT_EQ(set.matches, 30);
      // The 11th note in file order (the notes were added in Title order
      // after the header record, so the one before it is a note too).
      const int32_t named = filter_address(&set, 10), before = filter_address(&set, 9);
      c.apply(drive.at("DK" + std::to_string(n) + ".DB"), before, named);
      // Narrowed, then taken back: the hits kept from before the damage are
      // not given back once an examination failed.
      EXPECT_EQ(apply(set, "note of", piece), -1);
      EXPECT_EQ(apply(set, "note", piece), -1);
      EXPECT_EQ(apply(set, "of", piece), -1);
      EXPECT_EQ(isamerr, 7);
      EXPECT_EQ(set.matches, 0);
      EXPECT_EQ(filter_next(&set, -1), -1) << "no note holds";
      note_close(&db);
    }
  }
}

TEST_F(BrowserFilterSet, TheNumberingHoldsTheTitleIndexsEntriesOnly) {
  // A second index's keys follow the Title index's in the tree; the
  // numbering ends with the Title index's last key, each note once, in the
  // browser's order, whichever index was used last.
  build_notes("two", 'S', numbered_notes(20));
  ASSERT_EQ(note_open(&db, "two", "Title"), 1);
  const char* const item_key[] = {"Item", nullptr};
  ASSERT_EQ(isamcreateindex(db.database, "Items", item_key, rec_buffer, nullptr), 1) << isamerr;
  const std::vector<walked> all = walk();
  ASSERT_EQ(all.size(), 20u);
  filter_set set;
  ASSERT_EQ(filter_build(&set, &db), 1);
  ASSERT_EQ(filter_notes_count(&set), 20);
  for (int32_t p = 0; p < 20; ++p) {
    ASSERT_EQ(isamreadat(db.database, filter_address(&set, p), rec_fields, rec_buffer, REC_BUFFER_SIZE), 1);
    EXPECT_EQ(std::string(rec_fields[1]), all[static_cast<size_t>(p)].title) << "place " << p;
  }
  ASSERT_EQ(filter_apply(&set, &db, "note"), 1);
  EXPECT_EQ(set.matches, 20);
}

TEST_F(BrowserFilterSet, TheEmptyDatabaseHasNoPlaces) {
  build_notes("empty", 'S', {});
  ASSERT_EQ(note_open(&db, "empty", "Title"), 1);
  filter_set set;
  ASSERT_EQ(filter_build(&set, &db), 1);
  EXPECT_EQ(filter_notes_count(&set), 0);
  for (const char* t : {"", "a"}) {
    ASSERT_EQ(filter_apply(&set, &db, t), 1);
    EXPECT_EQ(set.matches, 0);
    EXPECT_EQ(filter_next(&set, -1), -1);
    EXPECT_EQ(filter_prev(&set, 0), -1);
  }
}

TEST_F(BrowserFilterSet, NumberedInPiecesTheFirstHitsBeginTheWholeAnswer) {
  // The numbering in pieces of any size, with walks for the first hits in
  // between, gives filter_build's places and puts the index back; the first
  // hits of a text, found by reading notes in Title order (every note while
  // the numbering runs, the last text's hits when it narrows them), are the
  // first of the whole answer, or 0 when fewer exist or too few notes were
  // read.
  std::vector<stored_note> notes;
  for (int i = 0; i < 150; ++i) notes.push_back({random_text(1, 5, true), random_text(0, 12, true)});
  build_notes("pieces", 'S', notes);
  ASSERT_EQ(note_open(&db, "pieces", "Title"), 1);
  for (int i = 0; i < 30; ++i) {
    note_to_first(&db);
    const int steps = std::uniform_int_distribution<int>(0, 100)(rng);
    for (int k = 0; k < steps; ++k) isamnext(db.database, db.index);
    ASSERT_EQ(isamdelete(db.database, db.index, rec_buffer), 1);
  }
  const std::vector<walked> all = walk();
  filter_set whole;
  ASSERT_EQ(filter_build(&whole, &db), 1);
  for (int32_t piece : {1, 7, 64, 1 << 20}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    for (int trial = 0; trial < 12; ++trial) {
      // The index stands on some note; it is there again after the walk.
      note_to_first(&db);
      const int steps = std::uniform_int_distribution<int>(0, 50)(rng);
      for (int k = 0; k < steps; ++k) isamnext(db.database, db.index);
      ASSERT_EQ(note_read_current(&db), 1);
      const std::string standing = rec_fields[1];
      filter_set set;
      set.walk_ahead = piece;
      set.one_by_one_below = trial % 2 == 0 ? 0 : 1 << 30;
      ASSERT_EQ(filter_build_begin(&set, &db), 1);
      const std::string text = random_text(1, 2, false);
      const int want = std::uniform_int_distribution<int>(1, 12)(rng);
      const int32_t tests = trial % 3 == 0 ? 40 : INT32_MAX;
      std::vector<int32_t> first;
      const int r = filter_first_hits(&set, &db, text.c_str(), want, tests, &first);
      SCOPED_TRACE(utf8(text) + " want " + std::to_string(want));
      std::vector<int32_t> answer = expected(all, text);
      if (static_cast<int>(answer.size()) >= want && answer[static_cast<size_t>(want) - 1] < tests) {
        EXPECT_EQ(r, 1);
        answer.resize(static_cast<size_t>(want));
        EXPECT_EQ(first, answer);
      } else {
        EXPECT_EQ(r, 0);
      }
      int more = 0;
      while ((more = filter_build_more(&set, &db, piece)) == 0) {
      }
      ASSERT_EQ(more, 1);
      EXPECT_EQ(set.order, whole.order);
      EXPECT_EQ(set.by_address, whole.by_address);
      ASSERT_EQ(note_read_current(&db), 1);
      EXPECT_EQ(std::string(rec_fields[1]), standing) << "the index is back";
      // Narrowing the exact hits of a shorter text.
      ASSERT_EQ(filter_apply(&set, &db, text.c_str()), 1);
      const std::string longer = text + random_text(1, 1, false);
      answer = expected(all, longer);
      const int r2 = filter_first_hits(&set, &db, longer.c_str(), want, INT32_MAX, &first);
      EXPECT_EQ(r2, static_cast<int>(answer.size()) >= want ? 1 : 0) << utf8(longer);
      if (r2 == 1) {
        answer.resize(static_cast<size_t>(want));
        EXPECT_EQ(first, answer) << utf8(longer);
      }
    }
  }
  // A scan given up midway: the hits it narrowed come back whole, and the
  // texts kept for BS with them; a scan that narrowed nothing leaves hits
  // no later text narrows.
  for (int32_t piece : {1, 300}) {
    SCOPED_TRACE("scan piece " + std::to_string(piece));
    filter_set set;
    set.one_by_one_below = 0;
    ASSERT_EQ(filter_build(&set, &db), 1);
    const std::string a = PIECES[0], ab = PIECES[0] + PIECES[1];
    ASSERT_EQ(apply(set, a, 0), 1);
    ASSERT_EQ(filter_apply_begin(&set, &db, ab.c_str()), 0);
    ASSERT_EQ(filter_apply_more(&set, &db, piece), 0);
    filter_apply_stop(&set);
    EXPECT_EQ(hits(set), expected(all, a));
    EXPECT_EQ(set.text, a);
    EXPECT_TRUE(filter_knows(&set, a.c_str()));
    EXPECT_TRUE(filter_knows(&set, "")) << "no words";
    ASSERT_EQ(apply(set, ab, piece), 1);
    EXPECT_EQ(hits(set), expected(all, ab));
    EXPECT_TRUE(filter_knows(&set, a.c_str())) << "kept for BS";
    ASSERT_EQ(filter_apply_begin(&set, &db, "b"), 0);
    ASSERT_EQ(filter_apply_more(&set, &db, piece), 0);
    filter_apply_stop(&set);
    EXPECT_FALSE(filter_knows(&set, "b"));
    EXPECT_FALSE(filter_knows(&set, ab.c_str()));
    ASSERT_EQ(apply(set, "bA", piece), 1);
    EXPECT_EQ(hits(set), expected(all, "bA")) << "examined whole, not narrowed from the half-done b";
  }

  // Stopped before its end, the walk puts the index back too.
  note_to_first(&db);
  isamnext(db.database, db.index);
  ASSERT_EQ(note_read_current(&db), 1);
  const std::string second = rec_fields[1];
  filter_set set;
  ASSERT_EQ(filter_build_begin(&set, &db), 1);
  ASSERT_EQ(filter_build_more(&set, &db, 5), 0);
  filter_build_stop(&set, &db);
  ASSERT_EQ(note_read_current(&db), 1);
  EXPECT_EQ(std::string(rec_fields[1]), second);
}

}  // namespace
