// Text helpers for tests, which write their expectations in UTF-8 while the
// program's own texts are Shift-JIS.
//
// Note: inside a GoogleTest macro the expression is also turned into an
// ordinary (CP932) string literal, so a character CP932 lacks (an emoji)
// must stand outside the macro.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A UTF-8 literal as a std::string: U8(u8"終了").
std::string U8(std::u8string_view s);
// UTF-8 to Shift-JIS (characters without a Shift-JIS form are dropped).
std::string sjis(std::u8string_view utf8);
// Shift-JIS to UTF-8, each byte as the screen shows it.
std::string utf8(std::string_view sjis);
// LF to CR LF, as a text file in the program's own form has its line ends.
std::string crlf(std::string_view text);
// The second value of every line of a jevdb listing (the Title of a note
// database's "Item, Title, Note" lines), in the listing's order.
std::vector<std::string> listed_titles(const std::string& listing);
