// The key decoder: terminal input bytes to DOS key events (see keys.h).
#include "platform/keys.h"

#include <strings.h>

#include <cerrno>
#include <cstring>

#include "platform/glyphs.h"

namespace {

// Turns terminal input, fed byte by byte, into DOS key events that queue in ready until
// key_decoder_next takes them. An unfinished escape sequence or multibyte character waits in
// pending, whose first byte decides which handler sees the following bytes. Escape sequences are
// looked up in the table first and then parsed as CSI or SS3; bytes that turn out not to form one
// are fed in again as plain input. A lone ESC looks like the start of a sequence, so the caller
// must call key_decoder_timeout when input pauses. key_decoder_init comes before all other calls,
// and key_decoder_close releases the iconv descriptor.
constexpr uint8_t ESC = 0x1B;
constexpr size_t LONGEST_SEQUENCE = 40;  // a longer "sequence" is garbage

// The parsers' verdict for process_escape. With PARSE_KEY the event is already queued;
// PARSE_INCOMPLETE keeps pending for the next byte; PARSE_ALT asks for the bytes after the ESC to
// be fed again.
enum parse_result { PARSE_INCOMPLETE, PARSE_KEY, PARSE_IGNORED, PARSE_ALT, PARSE_ESC_AGAIN };

void emit(key_decoder& d, uint8_t key, uint8_t second, bool shift = false) {
  const uint8_t pasted = d.in_paste ? KEY_PASTED : 0;
  d.ready.push_back(key_event{key, second, static_cast<uint8_t>((shift ? SHIFT_LEFT : 0) | pasted)});
}

key_event ext(uint8_t scan, bool shift = false) {
  return key_event{scan, EXTENDED, static_cast<uint8_t>(shift ? SHIFT_LEFT : 0)};
}

// A Unicode character typed: its Shift-JIS form, or the NO_SJIS event with
// the code point kept for it.
void emit_char(key_decoder& d, uint32_t cp, bool shift = false) {
  uint8_t b[2];
  int n = sjis_of_unicode(cp, b);
  if (n == 0) {
    d.no_sjis.push_back(cp);
    emit(d, 0, NO_SJIS);
  }
  if (n == 1 && b[0] != 0) emit(d, b[0], 0, shift);
  if (n == 2) emit(d, b[0], b[1], shift);
}

void emit_plain(key_decoder& d, uint8_t b) {
  if (b == 0x00) return;
  // Many terminals send 0x7F for Backspace, which DOS programs expect as 8.
  emit(d, b == 0x7F ? 0x08 : b, 0);
}

// Function key n (0 = F1 .. 11 = F12) with modifier bits (1 Shift, 2 Alt,
// 4 Ctrl), as the DOS keyboard BIOS numbers them.
key_event function_key(int n, int bits) {
  bool shift = bits & 1;
  if (n < 10) {
    // With several modifiers Alt wins over Ctrl, and Ctrl over Shift, though the Shift flag is
    // still passed on. Ctrl+F3 has n = 2 and gives 94 + 2 = 96.
    int base = (bits & 2) ? SCAN_ALT_F1 : (bits & 4) ? SCAN_CTRL_F1 : shift ? SCAN_SHIFT_F1 : SCAN_F1;
    return ext(static_cast<uint8_t>(base + n), shift);
  }
  // F11 and F12 have code pairs of their own, apart from the runs of ten. Shift+F12 gives 135 + 11
  // - 10 = 136.
  int base = (bits & 2) ? 139 : (bits & 4) ? 137 : shift ? 135 : SCAN_F11;
  return ext(static_cast<uint8_t>(base + n - 10), shift);
}

// The key of CSI u and of modifyOtherKeys: a code point with modifiers.
// Space and RET with Shift or Alt are Shift+Space and Shift+RET.
parse_result other_key(key_decoder& d, long code, int bits) {
  bool shift = bits & 1, alt = bits & 2, ctrl = bits & 4;
  switch (code) {
    case 13:
    case 32:
      emit(d, static_cast<uint8_t>(code), 0, shift || alt);
      return PARSE_KEY;
    case 9:
      if (shift)
        d.ready.push_back(ext(SCAN_BACK_TAB, true));
      else
        emit(d, 9, 0);
      return PARSE_KEY;
    case 8:
    case 127:
      emit(d, 8, 0, shift);
      return PARSE_KEY;
    default:
      break;
  }
  if (code <= 0 || code > 0x10FFFF) return PARSE_IGNORED;
  if (ctrl && code >= 0x40 && code < 0x80) {
    // Ctrl keeps the low five bits, so 'c' (0x63) becomes 3. '@' and '`' would become 0, which is
    // not delivered as a key.
    if ((code & 0x1F) == 0) return PARSE_IGNORED;
    emit(d, static_cast<uint8_t>(code & 0x1F), 0, shift);
    return PARSE_KEY;
  }
  if (code < 0x20) {
    emit(d, static_cast<uint8_t>(code), 0, shift);
    return PARSE_KEY;
  }
  // The sequence may carry the unshifted letter, so CSI 97;2u has to become 'A'. Other characters
  // are taken as sent.
  if (shift && code >= 'a' && code <= 'z') code -= 'a' - 'A';
  if (code >= 0xE000 && code <= 0xF8FF) return PARSE_IGNORED;  // kitty's functional keys
  // emit_char does not report a character it dropped, so the queue length shows whether a key came
  // out.
  size_t before = d.ready.size();
  emit_char(d, static_cast<uint32_t>(code), shift);
  return d.ready.size() > before ? PARSE_KEY : PARSE_IGNORED;
}

// Cursor and editing keys by their final byte (xterm's CSI and SS3 forms).
int cursor_scan(uint8_t final) {
  switch (final) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    default: return 0;
  }
}

parse_result letter_key(key_decoder& d, uint8_t final, int bits) {
  // Returns 0 for a byte that is no cursor key. Of the modifiers only Shift is kept for these
  // keys.
  if (int scan = cursor_scan(final)) {
    d.ready.push_back(ext(static_cast<uint8_t>(scan), bits & 1));
    return PARSE_KEY;
  }
  // P to S are F1 to F4.
  if (final >= 'P' && final <= 'S') {
    d.ready.push_back(function_key(final - 'P', bits));
    return PARSE_KEY;
  }
  return PARSE_IGNORED;
}

// CSI n ~ keys.
parse_result tilde_key(key_decoder& d, long n, int bits) {
  bool shift = bits & 1;
  int scan = 0;
  switch (n) {
    case 1: case 7: scan = SCAN_HOME; break;
    case 2: scan = SCAN_INS; break;
    case 3: scan = SCAN_DEL; break;
    case 4: case 8: scan = SCAN_END; break;
    case 5: scan = SCAN_PGUP; break;
    case 6: scan = SCAN_PGDN; break;
    default: break;
  }
  if (scan != 0) {
    d.ready.push_back(ext(static_cast<uint8_t>(scan), shift));
    return PARSE_KEY;
  }
  // The position in the table is the function key number, since the codes skip 16 and 22: 17
  // stands at index 5 and is F6.
  static const int fkeys[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i) {
    if (fkeys[i] == n) {
      d.ready.push_back(function_key(i, bits));
      return PARSE_KEY;
    }
  }
  return PARSE_IGNORED;
}

// Parameters of a CSI sequence: numbers separated by ';' (sub-parameters
// after ':' are ignored); an empty parameter is 0.
void csi_params(std::string_view p, std::vector<long>& out) {
  // Starts with one zero, so p[0] exists even when the sequence has no parameters.
  out.assign(1, 0);
  bool sub = false;
  for (char c : p) {
    if (c == ';') {
      out.push_back(0);
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9' && !sub) {
      long& v = out.back();
      // Digits stop counting once the value reaches 10000000, so it stays below 100000000 and
      // cannot overflow a long.
      if (v < 10000000) v = v * 10 + (c - '0');
    }
  }
}

// The parameter is one more than the modifier bits: 5 gives 4, which is Ctrl. A missing parameter,
// 0 and 1 all mean no modifier.
int modifier_bits(const std::vector<long>& p, size_t i) {
  long m = i < p.size() ? p[i] : 0;
  return m >= 2 ? static_cast<int>((m - 1) & 0x0F) : 0;
}

parse_result parse_csi(key_decoder& d, const std::string& s) {
  size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  size_t params_end = i;
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i == s.size()) return s.size() > LONGEST_SEQUENCE ? PARSE_IGNORED : PARSE_INCOMPLETE;
  uint8_t final = static_cast<uint8_t>(s[i]);
  if (final < 0x40 || final > 0x7E) return PARSE_ALT;
  if (i + 1 != s.size()) return PARSE_IGNORED;
  std::string_view params(s.data() + 2, params_end - 2);
  // Private parameters (<, =, >, ?) and intermediate bytes mark reports and
  // settings, not keys.
  if (params_end != i || (!params.empty() && params[0] >= 0x3C)) return PARSE_IGNORED;
  std::vector<long> p;
  csi_params(params, p);
  switch (final) {
    case '~':
      if (p[0] == 200 && p.size() == 1) {
        // The start of a bracketed paste: its bytes are text up to CSI 201 ~.
        d.in_paste = true;
        d.paste_cr = false;
        d.paste_idle = 0;
        return PARSE_KEY;
      }
      if (p[0] == 27 && p.size() >= 3) return other_key(d, p[2], modifier_bits(p, 1));
      return tilde_key(d, p[0], modifier_bits(p, 1));
    case 'u':
      return other_key(d, p[0], modifier_bits(p, 1));
    case 'Z':
      d.ready.push_back(ext(SCAN_BACK_TAB, true));
      return PARSE_KEY;
    default:
      return letter_key(d, final, modifier_bits(p, 1));
  }
}

// SS3 keys: ESC O, an optional modifier digit (old xterm), a final byte.
parse_result parse_ss3(key_decoder& d, const std::string& s) {
  size_t i = 2;
  int bits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Coded as in modifier_bits, so ESC O 2 P is Shift+F1. With several digits the last one
    // counts.
    bits = (s[i] - '0' >= 2) ? (s[i] - '0' - 1) : 0;
    ++i;
  }
  if (i == s.size()) return s.size() > 4 ? PARSE_IGNORED : PARSE_INCOMPLETE;
  uint8_t final = static_cast<uint8_t>(s[i]);
  if (final < 0x40 || final > 0x7E) return PARSE_ALT;
  if (i + 1 != s.size()) return PARSE_IGNORED;
  if (final == 'M') {
    emit(d, 13, 0);
    return PARSE_KEY;
  }
  // The keypad in application mode.
  static const char keypad[] = "*+,-./0123456789";
  if (final >= 'j' && final <= 'y') {
    // The sixteen letters j to y match the string position by position: 'p' is index 6, the digit
    // 0.
    emit(d, static_cast<uint8_t>(keypad[final - 'j']), 0);
    return PARSE_KEY;
  }
  if (final == 'X') {
    emit(d, '=', 0);
    return PARSE_KEY;
  }
  return letter_key(d, final, bits);
}

parse_result parse_escape(key_decoder& d, const std::string& s) {
  if (s.size() < 2) return PARSE_INCOMPLETE;
  switch (static_cast<uint8_t>(s[1])) {
    case '[':
      return s.size() == 2 ? PARSE_INCOMPLETE : parse_csi(d, s);
    case 'O':
      return s.size() == 2 ? PARSE_INCOMPLETE : parse_ss3(d, s);
    case ' ':
      // Alt+Space arrives as ESC and a space, and is reported as Shift+Space just as in other_key.
      // The same holds for RET below.
      emit(d, 32, 0, true);
      return PARSE_KEY;
    case '\r':
    case '\n':
      emit(d, 13, 0, true);
      return PARSE_KEY;
    case ESC:
      return PARSE_ESC_AGAIN;
    default:
      return PARSE_ALT;
  }
}

// Called once pending holds ESC and at least one more byte. Table entries come before the general
// parser, so a terminal's own sequences take precedence.
void process_escape(key_decoder& d) {
  bool prefix = false;
  for (const key_sequence& e : d.table) {
    if (e.bytes == d.pending) {
      d.ready.push_back(e.event);
      d.pending.clear();
      return;
    }
    if (e.bytes.size() > d.pending.size() && e.bytes.compare(0, d.pending.size(), d.pending) == 0) prefix = true;
  }
  // A longer table entry may still match, so parsing has to wait. Otherwise ESC [ [ would end at
  // the second '[' as a final byte, and the Linux console's F1 could never be completed.
  if (prefix) return;
  // A copy, because feeding bytes again below changes pending.
  std::string s = d.pending;
  switch (parse_escape(d, s)) {
    case PARSE_INCOMPLETE:
      return;
    case PARSE_KEY:
    case PARSE_IGNORED:
      d.pending.clear();
      return;
    case PARSE_ESC_AGAIN:
      // ESC ESC: the first is a key of its own, the second starts anew.
      emit(d, ESC, 0);
      // The second ESC stays pending as the start of a new sequence. Bytes after it are present
      // only when a table prefix had held the parser back.
      d.pending.assign(1, static_cast<char>(ESC));
      for (size_t i = 2; i < s.size(); ++i) key_decoder_feed(d, static_cast<uint8_t>(s[i]));
      return;
    case PARSE_ALT:
      // Alt with another key: the key counts without Alt.
      d.pending.clear();
      // pending was emptied first, or these bytes would be appended to the old sequence. ESC x
      // thus yields a plain x.
      for (size_t i = 1; i < s.size(); ++i) key_decoder_feed(d, static_cast<uint8_t>(s[i]));
      return;
  }
}

int utf8_length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A character in the terminal's charset whose bytes are collected in
// pending.
void process_multibyte(key_decoder& d) {
  if (d.utf8) {
    int need = utf8_length(static_cast<uint8_t>(d.pending[0]));
    uint8_t last = static_cast<uint8_t>(d.pending.back());
    if (need == 0) {
      d.pending.clear();
      return;
    }
    // Only the newest byte needs the test, as the earlier ones passed it when they arrived.
    if (d.pending.size() > 1 && (last & 0xC0) != 0x80) {
      // Broken sequence: drop it, take the new byte on its own.
      d.pending.clear();
      key_decoder_feed(d, last);
      return;
    }
    if (static_cast<int>(d.pending.size()) < need) return;
    int len;
    uint32_t cp = utf8_decode(d.pending, 0, len);
    d.pending.clear();
    // Sequences with the right shape but a forbidden value, such as a surrogate, come back with
    // len 0 and are dropped.
    if (len != 0) emit_char(d, cp);
    return;
  }
  // iconv does not know the charset: bytes from 0x80 up are dropped, while ASCII and escape
  // sequences still work.
  if (d.charset == reinterpret_cast<iconv_t>(-1)) {
    d.pending.clear();
    return;
  }
  char out[8] = {};
  char* ip = d.pending.data();
  char* op = out;
  size_t il = d.pending.size(), ol = sizeof out;
  // The collected bytes are converted from the start on each call, so the descriptor must begin in
  // its initial state.
  iconv(d.charset, nullptr, nullptr, nullptr, nullptr);
  size_t r = iconv(d.charset, &ip, &il, &op, &ol);
  // EINVAL means the character is cut short, so more bytes are awaited, but never beyond six.
  if (r == static_cast<size_t>(-1) && errno == EINVAL && d.pending.size() < 6) return;
  // ip points into pending, so the unread bytes are saved before pending is cleared.
  std::string rest(ip, il);
  size_t n = op - out;
  d.pending.clear();
  uint8_t b0 = static_cast<uint8_t>(out[0]), b1 = static_cast<uint8_t>(out[1]);
  if (n == 1 && b0 >= 0xA1 && b0 <= 0xDF) emit(d, b0, 0);
  if (n == 2 && sjis_lead(b0) && sjis_trail(b1)) emit(d, b0, b1);
  // An unconvertible first byte is dropped; the rest is taken anew.
  if (r == static_cast<size_t>(-1) && !rest.empty())
    for (size_t i = 1; i < rest.size(); ++i) key_decoder_feed(d, static_cast<uint8_t>(rest[i]));
}

void end_paste(key_decoder& d) {
  d.ready.push_back(key_event{SCAN_PASTE_END, EXTENDED, KEY_PASTED});
  d.in_paste = false;
  d.paste_cr = false;
}

// One byte inside a bracketed paste. Only the end sequence is a sequence
// here: any other ESC is dropped with nothing but itself (the bytes after
// it are text), as is every control byte but TAB, CR and LF.
void paste_feed(key_decoder& d, uint8_t byte) {
  static constexpr std::string_view END = "\x1b[201~";
  d.paste_idle = 0;
  if (!d.pending.empty() && static_cast<uint8_t>(d.pending[0]) == ESC) {
    d.pending += static_cast<char>(byte);
    if (END.substr(0, d.pending.size()) == d.pending) {
      if (d.pending.size() == END.size()) {
        d.pending.clear();
        end_paste(d);
      }
      return;
    }
    const std::string rest = d.pending.substr(1);
    d.pending.clear();
    for (char c : rest) key_decoder_feed(d, static_cast<uint8_t>(c));
    return;
  }
  if (byte == ESC) {
    d.pending.assign(1, static_cast<char>(ESC));  // an unfinished character is dropped
    d.paste_cr = false;
    return;
  }
  if (!d.pending.empty() || byte >= 0x80) {
    d.pending += static_cast<char>(byte);
    d.paste_cr = false;
    process_multibyte(d);
    return;
  }
  const bool after_cr = d.paste_cr;
  d.paste_cr = byte == '\r';
  if (byte == '\r' || (byte == '\n' && !after_cr)) emit(d, 13, 0);
  else if (byte == '\t' || (byte >= 0x20 && byte < 0x7F)) emit(d, byte, 0);
}

}  // namespace

void key_decoder_init(key_decoder& d, const char* charset) {
  d.table.clear();
  d.pending.clear();
  d.ready.clear();
  d.no_sjis.clear();
  d.in_paste = d.paste_cr = false;
  d.paste_idle = 0;
  d.utf8 = charset == nullptr || strcasecmp(charset, "UTF-8") == 0 || strcasecmp(charset, "UTF8") == 0;
  d.charset = d.utf8 ? reinterpret_cast<iconv_t>(-1) : iconv_open("CP932", charset);
  // The Linux console's F1..F5.
  for (int i = 0; i < 5; ++i) {
    char seq[5] = {'\x1b', '[', '[', static_cast<char>('A' + i), 0};
    key_decoder_add(d, seq, function_key(i, 0));
  }
}

void key_decoder_close(key_decoder& d) {
  if (d.charset != reinterpret_cast<iconv_t>(-1)) iconv_close(d.charset);
  // Marks the descriptor as closed, so a second close does nothing.
  d.charset = reinterpret_cast<iconv_t>(-1);
}

void key_decoder_add(key_decoder& d, std::string_view bytes, key_event event) {
  // The table is consulted only when pending starts with ESC and holds at least two bytes, so
  // other entries could never match.
  if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != ESC) return;
  // The first entry for a sequence stays; later ones with the same bytes are ignored.
  for (const key_sequence& e : d.table)
    if (e.bytes == bytes) return;
  d.table.push_back(key_sequence{std::string(bytes), event});
}

void key_decoder_feed(key_decoder& d, uint8_t byte) {
  if (d.in_paste) {
    paste_feed(d, byte);
    return;
  }
  if (d.pending.empty()) {
    if (byte == ESC || byte >= 0x80) {
      d.pending.assign(1, static_cast<char>(byte));
      if (byte >= 0x80) process_multibyte(d);
      return;
    }
    emit_plain(d, byte);
    return;
  }
  d.pending += static_cast<char>(byte);
  if (static_cast<uint8_t>(d.pending[0]) == ESC)
    process_escape(d);
  else
    process_multibyte(d);
}

void key_decoder_timeout(key_decoder& d) {
  if (d.in_paste) {
    // The rest of the paste may still come, its end sequence included.
    if (++d.paste_idle < PASTE_IDLE_DELAYS) return;
    d.pending.clear();
    end_paste(d);
    return;
  }
  if (d.pending.empty()) return;
  std::string s = d.pending;
  d.pending.clear();
  if (static_cast<uint8_t>(s[0]) != ESC) return;  // an unfinished character
  if (s.size() == 1) {
    emit(d, ESC, 0);
  } else if (s.size() == 2) {
    key_decoder_feed(d, static_cast<uint8_t>(s[1]));  // Alt+[ or Alt+O
    key_decoder_timeout(d);
  }
  // A longer unfinished sequence is dropped.
}

bool key_decoder_waiting(const key_decoder& d) { return d.in_paste || !d.pending.empty(); }

bool key_decoder_next(key_decoder& d, key_event& out) {
  if (d.ready.empty()) return false;
  out = d.ready.front();
  d.ready.pop_front();
  if (out.key == 0 && out.second == NO_SJIS && !d.no_sjis.empty()) {
    d.no_sjis_last = d.no_sjis.front();
    d.no_sjis.pop_front();
  }
  return true;
}
