// Text files in UTF-8 or Shift-JIS: the step between a file's bytes and the
// program's Shift-JIS text.
//
// Reading: a file that is valid UTF-8 (with or without a byte order mark)
// and holds bytes above ASCII is UTF-8; anything else is Shift-JIS and read
// as it is. UTF-8 text becomes Shift-JIS character by character; a character
// without a Shift-JIS form becomes 〓 (0x81 0xAC) and is counted.
//
// Writing: Shift-JIS text becomes UTF-8 character by character; a byte or
// pair without a Unicode form becomes 〓. The seven pairs that tables give
// two Unicode forms (0x8160 〜/～, 0x815C —/―, 0x8161 ‖/∥, 0x817C −/－,
// 0x8191 ¢/￠, 0x8192 £/￡, 0x81CA ¬/￢) are written in the JIS form, the
// one Linux input methods type; reading takes either form.
//
// Both directions work on chunks: what a chunk leaves unfinished (part of a
// UTF-8 sequence, a lead byte) waits in the state for the next one.
//
// Imports (code_scan) are told by a stricter rule, so that one bad byte
// neither turns a UTF-8 file into Shift-JIS nor passes unsaid:
//  - UTF-8 when its well-formed multi-byte sequences number at least
//    UTF8_MARGIN times its ill-formed places. A place is a byte that starts
//    no sequence, or a start byte with the continuation bytes that could
//    still have made a character (so a character cut short is one place,
//    also at the very end of the file). Each place is read as one 〓 and
//    counted apart from the characters without a Shift-JIS form.
//  - Otherwise Shift-JIS when every byte reads as Shift-JIS (CP932; the
//    program's own stand-in 0x86 0x40 included); a pure ASCII file is here.
//  - Otherwise neither, and the import stops: it names the line of the first
//    byte that is in an ill-formed UTF-8 place and breaks the Shift-JIS
//    reading too (when no byte is both, of the first that breaks the
//    Shift-JIS reading).
// Genuine Shift-JIS text has few well-formed UTF-8 sequences by chance
// (half-width katakana pairs, some kanji): a fraction of its ill-formed
// places, and at most four times as many only in short runs of half-width
// katakana without a line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

// A text file's encoding on disk.
constexpr int TEXT_SJIS = 0;  // Shift-JIS, CR LF line ends: the program's own form
constexpr int TEXT_UTF8 = 1;  // UTF-8, LF line ends
constexpr int TEXT_NEITHER = -2;  // an import file in neither encoding
constexpr long UTF8_MARGIN = 4;

// The geta mark 〓 in Shift-JIS, the stand-in for a character that has no
// form in the other encoding.
constexpr char TEXT_STAND_IN[] = "\x81\xAC";

// Whether bytes read in chunks are UTF-8 in the sense above.
struct utf8_scan {
  std::string carry;  // an unfinished sequence at the end of the last chunk
  bool valid = true;
  bool non_ascii = false;
};
void utf8_scan_feed(utf8_scan& s, const char* bytes, size_t n);
// The verdict after the last chunk.
bool utf8_scan_says_utf8(const utf8_scan& s);

// UTF-8 to Shift-JIS.
struct utf8_decoder {
  std::string carry;
  bool started = false;  // the byte order mark is looked for at the start only
  long unmapped = 0;     // characters stored as 〓
  long invalid = 0;      // ill-formed places stored as 〓
  long well_formed = 0;  // multi-byte sequences read
  long offset = 0;       // of the carry's first byte in the file
  // When set, each ill-formed place's offset and length is appended.
  std::deque<std::pair<long, long>>* places = nullptr;
};
// Appends the Shift-JIS form of the complete characters of the chunk to out;
// at the last chunk an unfinished sequence is one 〓 more (one place).
void utf8_decode_chunk(utf8_decoder& d, const char* bytes, size_t n, std::string& out, bool last);

// How an import file reads, told from all its bytes (the rule above).
struct code_scan {
  utf8_decoder utf8;
  std::deque<std::pair<long, long>> places;  // ill-formed UTF-8 places not yet matched
  std::deque<std::pair<long, long>> breaks;  // Shift-JIS breaks (offset, line) not yet matched
  long offset = 0;   // of the next byte
  long line = 1;     // of the next byte
  int lead = -1;     // a Shift-JIS lead byte waiting for its trail byte
  long lead_at = 0, lead_line = 0;
  long first_break_line = 0;  // of the first Shift-JIS break, 0 for none
  long neither_line = 0;      // of the first byte that is both, 0 for none
};
void code_scan_feed(code_scan& s, const char* bytes, size_t n);
// The verdict after the last chunk: TEXT_UTF8, TEXT_SJIS or TEXT_NEITHER
// (then *line is the line to name).
int code_scan_end(code_scan& s, long* line);

// Shift-JIS to UTF-8.
struct sjis_encoder {
  int lead = -1;  // a lead byte waiting for its trail byte
};
void sjis_encode_chunk(sjis_encoder& e, const char* bytes, size_t n, std::string& out);
// What is still waiting (a lead byte at the very end) as 〓.
void sjis_encode_flush(sjis_encoder& e, std::string& out);
