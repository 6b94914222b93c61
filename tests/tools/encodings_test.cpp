// Text files in UTF-8 and Shift-JIS through the tools: the imports and the
// exchange file read either encoding, the output and the exchange file are
// written in the encoding set, F5 takes TAB as its separator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/browser_fixture.h"
#include "console/dialogs.h"
#include "editor/editor_fixture.h"
#include "platform/glyphs.h"
#include "shell/definition.h"
#include "shell/mode_loop.h"
#include "texts/texts.h"
#include "support/locales.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "tools/external.h"
#include "tools/import.h"
#include "tools/output.h"

namespace {

// Octal escapes for printf: a shell command that writes these bytes, in
// ASCII whatever the bytes are.
std::string printf_bytes(const std::string& bytes) {
  std::string out;
  char esc[8];
  for (unsigned char c : bytes) {
    std::snprintf(esc, sizeof esc, "\\%03o", c);
    out += esc;
  }
  return out;
}

stored_note note(const std::string& title, const std::string& text) { return {title, text, " "}; }

struct encodings_test : browser_fixture {
  void SetUp() override {
    browser_fixture::SetUp();
    browser_tools.import_separated = import_by_separator;
    browser_tools.import_category = import_by_category;
    browser_tools.import_one = import_one;
    browser_tools.write_records = write_records;
    browser_tools.edit_externally = edit_externally;
  }
  void TearDown() override {
    std::free(editor_command);
    editor_command = nullptr;
    text_output_code = TEXT_SJIS;
    browser_fixture::TearDown();
  }
  void fresh(const std::vector<stored_note>& notes) {
    TearDown();
    SetUp();
    show(notes, 'S', 25, ("case" + std::to_string(++cases)).c_str());
  }
  std::string line_one_of_last_snap() const { return dump_line(s->snaps().back(), 1); }
  // Whether line 1 of the last snap begins with the Shift-JIS text.
  void expect_told(const std::string& sjis) const {
    const std::string want = sjis_to_utf8(sjis);
    EXPECT_EQ(line_one_of_last_snap().substr(0, want.size()), want);
  }
  int cases = 0;
};

using TextEncodings = encodings_test;

// The same records, whatever the file's encoding and line ends.
TEST_F(TextEncodings, ImportsReadUtf8AndShiftJis) {
  const std::string f7_text = "題名\n本文の一行目\n二行目\n";
  const std::string f6_text = "りんご\nCategory: 果物\n赤い\n\nねぎ\nCategory: 野菜\n長い\n\n";
  const std::string f5_text = "【りんご】赤い果物\n【ねぎ】長い\n";
  const std::vector<stored_note> f7_want = {note("題名", "本文の一行目\n二行目\n")};
  const std::vector<stored_note> f6_want = {note("ねぎ", "長い"), note("りんご", "赤い\n")};
  const std::vector<stored_note> f5_want = {note("【ねぎ】", "長い"), note("【りんご】", "赤い果物")};
  struct {
    const char* how;
    std::string (*bytes)(const std::string& sjis);
  } encodings[] = {
      {"Shift-JIS, CR LF", [](const std::string& t) { return crlf(t); }},
      {"UTF-8, LF", [](const std::string& t) { return sjis_to_utf8(t); }},
      {"UTF-8, CR LF", [](const std::string& t) { return crlf(sjis_to_utf8(t)); }},
      {"UTF-8 with a BOM", [](const std::string& t) { return "\xEF\xBB\xBF" + sjis_to_utf8(t); }},
  };
  struct {
    const char8_t* keys;
    const std::string* text;
    const std::vector<stored_note>* want;
  } tools[] = {
      {u8"F7 \"in.txt\" RET Space", &f7_text, &f7_want},
      {u8"F6 \"in.txt\" RET Space", &f6_text, &f6_want},
      {u8"F5 \"in.txt\" RET \"】\" RET \"y\" Space", &f5_text, &f5_want},
  };
  for (const auto& e : encodings) {
    for (const auto& t : tools) {
      SCOPED_TRACE(std::string(e.how) + ": " + reinterpret_cast<const char*>(t.keys));
      fresh({});
      write_host_file(drive.at("IN.TXT"), e.bytes(*t.text));
      EXPECT_EQ(browse(t.keys), MODE_FILLED);
      const std::vector<stored_note> got = records();
      ASSERT_EQ(got.size(), t.want->size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].title, (*t.want)[i].title) << i;
        EXPECT_EQ(got[i].note, (*t.want)[i].note) << i;
      }
    }
  }
}

// A character without a Shift-JIS form is stored as 〓, and the closing
// message says how many there were.
TEST_F(TextEncodings, CharactersWithoutAShiftJisFormAreCountedAtTheEnd) {
  fresh({});
  write_host_file(drive.at("IN.TXT"), U8(u8"メモ😀\n€と😀\n"));
  EXPECT_EQ(browse(u8"F7 \"in.txt\" RET snap Space"), MODE_FILLED);
  EXPECT_EQ(records().at(0).title, "メモ〓");
  EXPECT_EQ(records().at(0).note, "〓と〓\n");
  const std::string told = U8(u8"Shift-JISにない3文字を〓にしました キーを押してください");
  EXPECT_EQ(line_one_of_last_snap().substr(0, told.size()), told);
  fresh({});
  write_host_file(drive.at("IN.TXT"), U8(u8"a😀:1\nb:2\n"));
  EXPECT_EQ(browse(u8"F5 \"in.txt\" RET \":\" RET \"y\" snap Space"), MODE_FILLED);
  EXPECT_EQ(titles(), (std::vector<std::string>{"a〓:", "b:"}));
  EXPECT_NE(line_one_of_last_snap().find(U8(u8"Shift-JISにない1文字を〓にしました")), std::string::npos)
      << "counted once, in the adding pass";
  fresh({});
  write_host_file(drive.at("IN.TXT"), U8(u8"日本\n語\n"));
  browse(u8"F7 \"in.txt\" RET snap Space");
  EXPECT_EQ(line_one_of_last_snap().substr(0, 30), U8(u8"キーを押してください")) << "no count when none";
}

// How an import file reads, byte for byte: what the three tools store, the
// count of ill-formed UTF-8 places in the closing message, or the stop
// before anything is added with the line of the byte that fits neither.
TEST_F(TextEncodings, ImportsTellTheirEncodingAndSayWhatTheyCouldNotRead) {
  const std::string japanese = U8(u8"会議メモ\n本文です。\n二行目\n");
  std::mt19937 random(27);
  std::string high_bytes;
  for (int i = 0; i < 2000; ++i) high_bytes += static_cast<char>(0x80 + random() % 0x80);
  const std::string plain = "キーを押してください";
  struct {
    const char* what;
    std::string bytes;
    std::string title, note;  // Shift-JIS, as stored (F7)
    std::string told;         // the start of line 1 at the end
  } cases[] = {
      {"pure ASCII", "title\r\nbody\r\n", "title", "body\n", plain},
      {"valid UTF-8", japanese, "会議メモ", "本文です。\n二行目\n", plain},
      {"valid Shift-JIS", crlf("会議メモ\n本文です。\n二行目\n"), "会議メモ", "本文です。\n二行目\n", plain},
      {"UTF-8 cut inside its last character", japanese.substr(0, japanese.size() - 2), "会議メモ",
       "本文です。\n二行〓", "UTF-8でない1箇所を〓にしました " + plain},
      {"UTF-8 with a Latin-1 e-acute", U8(u8"会議メモ\ncaf") + "\xE9 " + U8(u8"本文です。\n"), "会議メモ",
       "caf〓 本文です。\n", "UTF-8でない1箇所を〓にしました " + plain},
      {"neither: high bytes on line 3", "one\ntwo\n" + high_bytes, "", "",
       "3行目の文字がUTF-8でもShift-JISでもないので中止します"},
      {"neither: Shift-JIS on line 2, a stray 0xFF on line 3", crlf("abc\n日本\n") + "x\xFFy\n", "", "",
       "3行目の文字がUTF-8でもShift-JISでもないので中止します"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh({});
    write_host_file(drive.at("IN.TXT"), c.bytes);
    browse(u8"F7 \"in.txt\" RET snap Space F2");  // F2 leaves an empty list
    expect_told(c.told);
    const std::vector<stored_note> got = records();
    if (c.title.empty()) {
      EXPECT_TRUE(got.empty()) << "nothing added";
      // F5 and F6 stop at the file too, before their own questions.
      for (const char8_t* keys : {u8"F5 \"in.txt\" RET snap Space F2", u8"F6 \"in.txt\" RET snap Space F2"}) {
        SCOPED_TRACE(reinterpret_cast<const char*>(keys));
        fresh({});
        write_host_file(drive.at("IN.TXT"), c.bytes);
        browse(keys);
        expect_told(c.told);
        EXPECT_TRUE(records().empty());
      }
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, c.title);
    EXPECT_EQ(got[0].note, c.note);
  }
  // F5 reads its adding pass as its test pass did, and counts the places
  // once.
  fresh({});
  write_host_file(drive.at("IN.TXT"), U8(u8"りんご:赤い\nねぎ:長い\nみかん:") + "\xE9\n");
  browse(u8"F5 \"in.txt\" RET \":\" RET \"y\" snap Space");
  EXPECT_EQ(titles(), (std::vector<std::string>{"ねぎ:", "みかん:", "りんご:"}));
  EXPECT_EQ(records().at(1).note, "〓");
  expect_told("UTF-8でない1箇所を〓にしました ");
}

// "import=" in JEV.DEF forces the reading (the last such line counts,
// "auto" lets the bytes tell again); "code=" is the output's and does not.
TEST_F(TextEncodings, TheImportLineForcesTheReading) {
  const std::string cut = U8(u8"会議メモ\n本文").substr(0, 17);  // 文 cut after two of its bytes
  const std::string sjis = crlf("会議\n本文\n");
  struct {
    const char* def;
    std::string bytes;
    std::string title, note;
    std::string told;
  } cases[] = {
      {"import=sjis\r\n", cut, U8(u8"会議メモ"), cut.substr(cut.find('\n') + 1), "キー"},
      {"import=utf-8\r\n", sjis, "〓〓c", "〓{〓〓\n", "UTF-8でない5箇所を〓にしました "},
      {"import=utf-8\r\nimport=AUTO\r\n", sjis, "会議", "本文\n", "キー"},
      {"code=utf-8\r\n", sjis, "会議", "本文\n", "キー"},
      {"code=sjis\r\n", cut, "会議メモ", "本〓", "UTF-8でない1箇所"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.def);
    fresh({});
    write_host_file(drive.at("JEV.DEF"), std::string(79, ';') + "\r\n" + c.def);
    write_host_file(drive.at("IN.TXT"), c.bytes);
    browse(u8"F7 \"in.txt\" RET snap Space");
    expect_told(c.told);
    const std::vector<stored_note> got = records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, c.title);
    EXPECT_EQ(got[0].note, c.note);
  }
}

// F5 takes TAB as the separator, typed at its prompt or written \t.
TEST_F(TextEncodings, TabSeparatedLines) {
  const std::string tsv = U8(u8"りんご\t赤い\tまるい\nねぎ\t長い\n");
  for (const char8_t* separator_keys : {u8"TAB", u8"\"\\\\t\""}) {
    SCOPED_TRACE(reinterpret_cast<const char*>(separator_keys));
    fresh({});
    write_host_file(drive.at("IN.TXT"), tsv);
    const std::u8string keys = u8"F5 \"in.txt\" RET " + std::u8string(separator_keys) + u8" snap RET \"y\" Space";
    EXPECT_EQ(browse(keys), MODE_FILLED);
    EXPECT_EQ(line_one_of_last_snap().substr(0, 15), U8(u8"区切り行:\\t")) << "TAB shows as \\t";
    const std::vector<stored_note> got = records();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].title, "ねぎ\t");
    EXPECT_EQ(got[0].note, "長い");
    EXPECT_EQ(got[1].title, "りんご\t");
    EXPECT_EQ(got[1].note, "赤い\tまるい");
  }
}

TEST_F(TextEncodings, OutputIsWrittenInTheEncodingSet) {
  const std::vector<stored_note> notes = {{"日本", "表\n二行\n", "\x0E"}, {"ｶﾅ", "x\n", "\x0E"}};
  struct {
    int code;
    std::string f8, shift_f8;
  } cases[] = {
      {TEXT_UTF8, U8(u8"日本\n表\n二行\n\n"), U8(u8"●日本\n表\n二行\n\n●ｶﾅ\nx\n\n")},
      {TEXT_SJIS, crlf("日本\n表\n二行\n\n"), crlf("●日本\n表\n二行\n\n●ｶﾅ\nx\n\n")},
  };
  for (const auto& c : cases) {
    fresh(notes);
    for (const char* name : {"one.txt", "all.txt"}) std::remove(drive.at(name).c_str());  // new names: no question
    note_write_selected(&db, 2);
    text_output_code = c.code;
    EXPECT_EQ(browse(u8"F8 \"one.txt\" RET Space S-F8 \"all.txt\" RET Space F2"), MODE_ADD);
    EXPECT_EQ(read_host_file(drive.at("one.txt")), c.f8) << c.code;
    EXPECT_EQ(read_host_file(drive.at("all.txt")), c.shift_f8) << c.code;
  }
}

// The exchange file goes out in the encoding set and comes back in either:
// an editor script (a shell command) stands in for the user's editor.
TEST_F(TextEncodings, TheExternalEditorInBothEncodingsBothWays) {
  const std::string separator(78, '=');
  const std::string reply = "新しい題\n" + separator + "\n新しい本文\n";
  struct {
    const char* how;
    int code;
    std::string sent;   // TMP as the editor finds it
    std::string saved;  // what the editor saves
  } cases[] = {
      {"UTF-8 out, UTF-8 back", TEXT_UTF8, sjis_to_utf8("題\n" + separator + "\n本文\n"), sjis_to_utf8(reply)},
      {"UTF-8 out, Shift-JIS back", TEXT_UTF8, sjis_to_utf8("題\n" + separator + "\n本文\n"), crlf(reply)},
      {"Shift-JIS out, UTF-8 back", TEXT_SJIS, crlf("題\n" + separator + "\n本文\n"), crlf(sjis_to_utf8(reply))},
      {"Shift-JIS out, Shift-JIS back", TEXT_SJIS, crlf("題\n" + separator + "\n本文\n"), crlf(reply)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    fresh({{"題", "本文\n"}});
    text_output_code = c.code;
    const std::string command = "cp TMP seen; printf '" + printf_bytes(c.saved) + "' > TMP";
    editor_command = strdup(command.c_str());
    edit_externally(&page);
    EXPECT_EQ(read_host_file(drive.at("seen")), c.sent);
    const std::vector<stored_note> got = records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, "新しい題");
    EXPECT_EQ(got[0].note, "新しい本文\n");
  }
  // A character the program cannot store comes back as 〓, and is told.
  fresh({{"題", "本文\n"}});
  text_output_code = TEXT_UTF8;
  const std::string command = "printf '" + printf_bytes(U8(u8"題😀\n=\n本文\n")) + "' > TMP";
  editor_command = strdup(command.c_str());
  s->keys("snap Space");
  edit_externally(&page);
  EXPECT_EQ(titles(), std::vector<std::string>{"題〓"});
  EXPECT_NE(line_one_of_last_snap().find(U8(u8"Shift-JISにない1文字を〓にしました")), std::string::npos)
      << s->snaps().back();
}

}  // namespace

namespace {

// The program itself: files named in Japanese, the output encoding from the
// locale or the definition file's code= line, and an editor script named by
// its edit= line that edits TMP.
TEST(EncodingsProgram, JapaneseFilesTheCodeLineAndTheLocale) {
  struct {
    const char* how;
    std::string env;
    std::string code_line;  // in JEV.DEF, "" for none
    bool utf8;              // output and TMP in UTF-8 with LF
  } cases[] = {
      {"a UTF-8 locale", "LC_ALL=C.UTF-8", "", true},
      {"the C locale", "LC_ALL=C", "", true},
      {"code=sjis in a UTF-8 locale", "LC_ALL=C.UTF-8", "code=sjis\r\n", false},
      {"code=UTF-8 in a UTF-8 locale", "LC_ALL=C.UTF-8", "CODE=UTF-8\r\n", true},
      {"an EUC-JP locale", "", "", false},
      {"code=utf-8 in an EUC-JP locale", "", "code=utf-8\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    temp_dir dir;
    std::string env = c.env;
    if (env.empty()) {
      const std::string locpath = eucjp_locpath();
      if (locpath.empty()) {
        std::printf("skipped (%s): ja_JP.eucjp cannot be built here\n", c.how);
        continue;
      }
      // glibc keeps a few bytes of the LOCPATH it read for good.
      env = "LOCPATH=" + shell_quote(locpath) + " LC_ALL=" + EUCJP_LOCALE + " ASAN_OPTIONS=detect_leaks=0";
    }
    const bool euc = c.env.empty();
    const std::string import_name = euc ? "\xC6\xFC\xCB\xDC.txt" : U8(u8"日本.txt");  // 日本
    const std::string output_name = euc ? "\xBD\xD0\xCE\xCF.txt" : U8(u8"出力.txt");  // 出力
    // The import file in UTF-8; the editor script replaces the Note's line.
    write_host_file(dir.at(import_name), U8(u8"題名\n本文\n"));
    const std::string body = c.utf8 ? U8(u8"本文") : std::string("\x96\x7b\x95\xb6");
    const std::string changed = c.utf8 ? U8(u8"直した") : std::string("\x92\xbc\x82\xb5\x82\xbd");
    write_host_file(dir.at("edit.sh"), "PATH=/usr/bin:/bin LC_ALL=C\nexport PATH LC_ALL\ncp \"$1\" seen\nsed -i 's/" + body +
                                           "/" + changed + "/' \"$1\"\n");
    write_host_file(dir.at("JEV.DEF"), ";\r\nedit=/bin/sh edit.sh TMP\r\n" + c.code_line);
    headless_program jev(JEV_PROGRAM, dir.path);
    jev.env = env;
    jev.run("memo '#s'", U8(u8"F7 \"日本.txt\" RET Space Down S-RET F8 \"出力.txt\" RET Space ESC \"Y\""));
    EXPECT_EQ(jev.status, 0);
    const std::string separator(78, '=');
    const std::string sent = c.utf8 ? U8(u8"題名\n") + separator + U8(u8"\n本文\n")
                                    : crlf("題名\n" + separator + "\n本文\n");
    const std::string out = c.utf8 ? U8(u8"題名\n直した\n\n") : crlf("題名\n直した\n\n");
    EXPECT_EQ(read_host_file(dir.at("seen")), sent) << "TMP as the editor found it";
    EXPECT_EQ(read_host_file(dir.at(output_name)), out) << "the output file, named in Japanese";
  }
}

// The characters tables spell two ways (〜 — − ‖ ¢ £ ¬ as Linux input
// methods type them, ～ ― － ∥ ￠ ￡ ￢ as CP932 reads the same pairs): a
// UTF-8 file imported by F7 and written by F8 comes back byte for byte, the
// other spelling imports to the same pairs, and typed keys store them too.
TEST(EncodingsProgram, WhatLinuxInputMethodsTypeComesBackUnchanged) {
  const std::string pairs = "\x81\x60\x81\x5C\x81\x7C\x81\x61\x81\x91\x81\x92\x81\xCA";
  const std::string jis = U8(u8"題名\n本文〜—−‖¢£¬と日本語、ｶﾅ\n");
  const std::string cp932 = U8(u8"題名\n本文～―－∥￠￡￢と日本語、ｶﾅ\n");
  for (const std::string* in : {&jis, &cp932}) {
    SCOPED_TRACE(*in);
    temp_drive drive;
    write_host_file(drive.at("in.txt"), *in);
    write_host_file(drive.at("JEV.DEF"), ";\r\ncode=utf-8\r\n");
    headless_program jev(JEV_PROGRAM, drive.path);
    jev.env = "LC_ALL=C.UTF-8";
    jev.run("memo '#s'", U8(u8"F7 \"in.txt\" RET Space Down F8 \"back.txt\" RET Space ESC \"Y\""));
    EXPECT_EQ(jev.status, 0);
    // F8 ends each note with a blank line; every other byte is the file's.
    EXPECT_EQ(read_host_file(drive.at("back.txt")), jis + "\n");
    const std::vector<stored_note> got = stored_notes("memo");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, "題名");
    EXPECT_EQ(got[0].note, "本文" + pairs + "と日本語、ｶﾅ\n");
  }
  for (const char8_t* typed : {u8"〜—−‖¢£¬", u8"～―－∥￠￡￢"}) {
    SCOPED_TRACE(reinterpret_cast<const char*>(typed));
    temp_drive drive;
    headless_program jev(JEV_PROGRAM, drive.path);
    jev.env = "LC_ALL=C.UTF-8";
    jev.run("memo '#s'", U8(u8"F2 \"") + U8(typed) + U8(u8"\" TAB \"") + U8(typed) + U8(u8"\" F10 ESC \"Y\""));
    EXPECT_EQ(jev.status, 0);
    const std::vector<stored_note> got = stored_notes("memo");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, pairs);
    EXPECT_EQ(got[0].note.substr(0, pairs.size()), pairs);
  }
}

}  // namespace
