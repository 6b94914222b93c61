// Field values as text, one record a line.
//
// A record is written as its values separated by TAB. Inside a value TAB, LF,
// CR and backslash are written \t, \n, \r and \\, and every other C0 byte
// and DEL \xHH (upper-case digits), so a record always takes one line, no
// byte of it acts on a terminal, and the line reads back to the same bytes.
// The text is either raw bytes (Shift-JIS in note databases) or UTF-8:
//
// - Raw: a Shift-JIS character (lead byte and trail byte) is written as it
//   is, also when its trail byte is 0x5C, the backslash; a lead byte without
//   a trail byte is written \xHH; every other byte as it is.
// - UTF-8: printable ASCII as it is, Shift-JIS characters and half-width
//   katakana as their UTF-8 form; a byte or pair that has none, whose UTF-8
//   form would read back as other bytes or would be a control character, is
//   written \xHH.
//
// Reading takes the same escapes (\xHH is the byte HH, never converted); any
// other backslash sequence is an error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text for a message: every C0 byte and DEL written \xHH, every other byte
// as it is (a name or a piece of input quoted on standard error).
std::string shown_text(std::string_view text);
// The value a text stands for. False with a message in error when the text
// holds an unknown escape, is not UTF-8, or names a character without a
// Shift-JIS form.
bool text_value(std::string_view text, bool utf8, std::string& value, std::string& error);

// A record's line (without its line end): the values' texts joined by TAB.
std::string record_text(const std::vector<std::string_view>& values, bool utf8);
// The same line appended to out (a listing fills one buffer with many).
void append_record_text(std::string& out, const std::string_view* values, size_t count, bool utf8);
// The values of a line (without its line end). False with a message in error
// when a value cannot be read.
bool text_record(std::string_view line, bool utf8, std::vector<std::string>& values, std::string& error);
