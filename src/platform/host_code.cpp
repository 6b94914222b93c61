// Names between the program's Shift-JIS and the host's charset; see
// host_code.h.
#include "platform/host_code.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cerrno>

#include "platform/glyphs.h"

namespace {

const iconv_t NO_ICONV = reinterpret_cast<iconv_t>(-1);

// After setup, utf8 is true exactly when both descriptors are closed; otherwise both are open.
struct host_code_state {
  bool known = false;
  std::string charset;
  bool utf8 = true;
  // UTF-32LE to and from the charset when it is not UTF-8.
  iconv_t to_host = NO_ICONV;
  iconv_t from_host = NO_ICONV;
};

host_code_state g;


void close_converters() {
  if (g.to_host != NO_ICONV) iconv_close(g.to_host);
  if (g.from_host != NO_ICONV) iconv_close(g.from_host);
  g.to_host = g.from_host = NO_ICONV;
}

// The locale's charset; C and POSIX (ASCII) mean UTF-8, as they do for the
// terminal.
std::string locale_charset() {
  std::string charset = "UTF-8";
  // A separate locale object reads the environment without changing the locale of the process.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    const char* c = nl_langinfo_l(CODESET, loc);
    // This is the name glibc reports for plain ASCII. The name is copied into charset before
    // freelocale, because the string belongs to loc.
    if (c != nullptr && c[0] != 0 && std::string(c) != "ANSI_X3.4-1968") charset = c;
    freelocale(loc);
  }
  return charset;
}

// May run repeatedly, so the old descriptors are closed first. If iconv lacks the charset,
// g.charset still keeps the requested name although utf8 becomes true.
void setup(const std::string& charset) {
  close_converters();
  g.charset = charset;
  g.utf8 = strcasecmp(charset.c_str(), "UTF-8") == 0 || strcasecmp(charset.c_str(), "UTF8") == 0;
  if (!g.utf8) {
    g.to_host = iconv_open(charset.c_str(), "UTF-32LE");
    g.from_host = iconv_open("UTF-32LE", charset.c_str());
    // A charset iconv does not know: names go as UTF-8 rather than raw.
    if (g.to_host == NO_ICONV || g.from_host == NO_ICONV) {
      close_converters();
      g.utf8 = true;
    }
  }
  g.known = true;
}

void ensure_known() {
  if (!g.known) setup(locale_charset());
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

void append_le32(std::string& out, uint32_t cp) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((cp >> (8 * k)) & 0xFF);
}

// Runs a whole conversion; false on any failure.
bool convert_all(iconv_t cd, const std::string& in, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // The input is UTF-32, so this leaves sixteen bytes per character, plus some room for the
  // closing sequence written below.
  out.assign(in.size() * 4 + 16, 0);
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return false;
  // With no input, iconv writes what a stateful charset needs to return to its initial state.
  // Without it such a name would end in a shifted state.
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
  // ol is the room left over, so this cuts the string to the bytes written.
  out.resize(out.size() - ol);
  return true;
}

// whole is only ever cleared here, so the caller sets it to true before the first character.
void append_sjis_or_stand_in(std::string& out, uint32_t cp, bool& whole) {
  uint8_t b[2];
  const int n = sjis_of_text_char(cp, b);
  if (n == 0) {
    out += NAME_STAND_IN;
    whole = false;
  } else {
    out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
  }
}

}  // namespace

// The reference is to the live setting: a later host_charset_set changes what it reads.
const std::string& host_charset() {
  ensure_known();
  return g.charset;
}

bool host_charset_utf8() {
  ensure_known();
  return g.utf8;
}

void host_charset_set(const char* charset) { setup(charset != nullptr ? std::string(charset) : locale_charset()); }

int sjis_of_text_char(uint32_t cp, uint8_t out[2]) {
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  // Unicode to CP932 through iconv is slow; the Basic Multilingual Plane is
  // cached (0 = not yet asked, 1 = no form, else the bytes + 2).
  static uint32_t cache[0x10000];
  if (cp < 0x10000 && cache[cp] != 0) {
    const uint32_t v = cache[cp];
    if (v == 1) return 0;
    // U+3042 has the bytes 82 A0 and is stored as 0x82A2; taking off 2 gives 0x82A0, which is
    // split below. A value under 0x100 was a single byte.
    const uint32_t bytes = v - 2;
    if (bytes < 0x100) {
      out[0] = static_cast<uint8_t>(bytes);
      return 1;
    }
    out[0] = static_cast<uint8_t>(bytes >> 8);
    out[1] = static_cast<uint8_t>(bytes & 0xFF);
    return 2;
  }
  const int n = sjis_of_unicode(cp, out);
  // The offset of 2 applies to one-byte and two-byte results alike and keeps them apart from the
  // markers 0 and 1.
  if (cp < 0x10000) cache[cp] = n == 0 ? 1 : (n == 1 ? out[0] : (out[0] << 8 | out[1])) + 2u;
  return n;
}

uint32_t unicode_of_sjis(std::string_view s, size_t i, int& len) {
  len = 0;
  if (i >= s.size()) return 0;
  const uint8_t b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  if (b >= 0xA1 && b <= 0xDF) {
    len = 1;
    return 0xFF61 + (b - 0xA1);
  }
  if (b == 0x86 && i + 1 < s.size() && static_cast<uint8_t>(s[i + 1]) == 0x40) return 0;  // the stand-in
  if (sjis_lead(b) && i + 1 < s.size()) {
    const uint32_t cp = glyph_of_pair(b, static_cast<uint8_t>(s[i + 1]));
    if (cp != 0) {
      len = 2;
      return cp;
    }
  }
  return 0;
}

bool name_has_stand_in(std::string_view sjis) {
  for (size_t i = 0; i + 1 < sjis.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(sjis[i]);
    if (b == 0x86 && static_cast<uint8_t>(sjis[i + 1]) == 0x40) return true;
    if (sjis_lead(b)) ++i;
  }
  return false;
}

bool host_name_of(std::string_view sjis, std::string& out) {
  ensure_known();
  if (is_ascii(sjis)) {
    out.assign(sjis);
    return true;
  }
  std::string wide;
  out.clear();
  for (size_t i = 0; i < sjis.size();) {
    int len;
    const uint32_t cp = unicode_of_sjis(sjis, i, len);
    if (len == 0) return false;
    i += static_cast<size_t>(len);
    if (g.utf8) utf8_append(out, cp);
    else append_le32(wide, cp);
  }
  if (g.utf8) return true;
  // The name is converted in one call, so the shift state of a stateful charset carries over from
  // character to character.
  return convert_all(g.to_host, wide, out);
}

bool program_name_of(std::string_view host, std::string& out) {
  ensure_known();
  out.clear();
  if (is_ascii(host)) {
    out.assign(host);
    return true;
  }
  bool whole = true;
  if (g.utf8) {
    for (size_t i = 0; i < host.size();) {
      int len;
      const uint32_t cp = utf8_decode(host, i, len);
      if (len == 0) {
        // Bytes that are no UTF-8: one stand-in each.
        out += NAME_STAND_IN;
        whole = false;
        ++i;
        continue;
      }
      i += static_cast<size_t>(len);
      append_sjis_or_stand_in(out, cp, whole);
    }
    return whole;
  }
  iconv(g.from_host, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(host.data());
  size_t il = host.size();
  while (il > 0) {
    // Room for just one UTF-32 character makes iconv stop after each one. The E2BIG this causes is
    // expected and not an error.
    uint8_t buf[4];
    char* op = reinterpret_cast<char*>(buf);
    size_t ol = sizeof buf;
    // One character at a time, so a byte that is no text costs one stand-in.
    const size_t r = iconv(g.from_host, &ip, &il, &op, &ol);
    // Four bytes written mean a character was converted, whatever r says.
    if (op == reinterpret_cast<char*>(buf) + 4) {
      append_sjis_or_stand_in(out, buf[0] | buf[1] << 8 | buf[2] << 16 | static_cast<uint32_t>(buf[3]) << 24, whole);
      continue;
    }
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out += NAME_STAND_IN;
      whole = false;
      ++ip;
      --il;
      iconv(g.from_host, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return whole;
}
