// Names between the program and the host.
//
// The program's names (DOS paths, the database name, file names typed at
// prompts and in the chooser) are Shift-JIS. The host's file names, its
// command line and its environment are in the charset of the locale
// (LC_CTYPE from the environment): UTF-8 in a UTF-8, C or POSIX locale, the
// locale's own charset otherwise (through iconv). Every name that crosses
// the host layer is converted here; ASCII passes unchanged both ways.
//
// A host name holding a character without a Shift-JIS form (or bytes that
// are no text in the host's charset) comes back with NAME_STAND_IN in place
// of each such character. The stand-in is the pair 0x86 0x40, which CP932
// leaves unassigned: it shows as 〓 and can never be turned back into a host
// name, so a name holding it is refused (DOS_ERR_NAME_NO_HOST_FORM) rather
// than reaching another file.
//
// Also here: one character between Unicode and Shift-JIS, shared by the
// name and the text-file conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The stand-in for a host character that has no Shift-JIS form.
constexpr char NAME_STAND_IN[] = "\x86\x40";

// The charset of host names ("UTF-8", "EUC-JP", ...), from the locale on
// first use.
const std::string& host_charset();
// True when the host's names are UTF-8.
bool host_charset_utf8();
// Sets the charset explicitly (tests, or a program that knows better); null
// goes back to the locale's.
void host_charset_set(const char* charset);

// A program name (Shift-JIS) in the host's charset. False when a character
// has no host form (the stand-in, a lone lead byte, a character the host's
// charset lacks); out is then unspecified.
bool host_name_of(std::string_view sjis, std::string& out);
// A host name in Shift-JIS. False when some character has no Shift-JIS form;
// out then holds NAME_STAND_IN for each of them.
bool program_name_of(std::string_view host, std::string& out);
// True when a program name holds the stand-in.
bool name_has_stand_in(std::string_view sjis);

// The Shift-JIS form of a Unicode character for text: 1 or 2 bytes in out,
// or 0 when it has none. Control characters and ASCII map to themselves.
int sjis_of_text_char(uint32_t cp, uint8_t out[2]);
// The Unicode character of the Shift-JIS character at s[i] and its length in
// len (1 or 2); len 0 when the byte (or pair) has no Unicode form (the
// stand-in included) (a lone
// lead byte at the end counts as one byte without a form, len 0, and the
// caller steps over it). Bytes below 0x80 map to themselves.
uint32_t unicode_of_sjis(std::string_view s, size_t i, int& len);
