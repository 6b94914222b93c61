// Text files in UTF-8 or Shift-JIS: the step between a file's bytes and the
// program's Shift-JIS text.
//
// Reading: a file that is valid UTF-8 (with or without a byte order mark)
// and holds bytes above ASCII is UTF-8; anything else is Shift-JIS and read
// as it is. UTF-8 text becomes Shift-JIS character by character; a character
// without a Shift-JIS form becomes 〓 (0x81 0xAC) and is counted.
//
// Writing: Shift-JIS text becomes UTF-8 character by character; a byte or
// pair without a Unicode form becomes 〓.
//
// Both directions work on chunks: what a chunk leaves unfinished (part of a
// UTF-8 sequence, a lead byte) waits in the state for the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A text file's encoding on disk.
constexpr int TEXT_SJIS = 0;  // Shift-JIS, CR LF line ends: the program's own form
constexpr int TEXT_UTF8 = 1;  // UTF-8, LF line ends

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
};
// Appends the Shift-JIS form of the complete characters of the chunk to out;
// at the last chunk an unfinished sequence is one 〓 more.
void utf8_decode_chunk(utf8_decoder& d, const char* bytes, size_t n, std::string& out, bool last);

// Shift-JIS to UTF-8.
struct sjis_encoder {
  int lead = -1;  // a lead byte waiting for its trail byte
};
void sjis_encode_chunk(sjis_encoder& e, const char* bytes, size_t n, std::string& out);
// What is still waiting (a lead byte at the very end) as 〓.
void sjis_encode_flush(sjis_encoder& e, std::string& out);
