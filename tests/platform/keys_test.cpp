// The key decoder: the byte sequences terminals send, to DOS key pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "support/text.h"

namespace {

// The second byte is what tells an extended key from a character: 59 with 0 is ';', 59 with
// EXTENDED is F1. In the text form of show() it prints as 255.
constexpr uint8_t X = EXTENDED;
constexpr uint8_t S = SHIFT_LEFT;

// Feeds the bytes at once, then lets the escape delay pass.
std::vector<key_event> decode(key_decoder& d, const std::string& bytes) {
  for (char c : bytes) key_decoder_feed(d, static_cast<uint8_t>(c));
  // Without this call a trailing ESC or an unfinished sequence would stay held back and be missing
  // from the result. It also counts as one silent delay for an open paste, which BracketedPasteEnd
  // relies on.
  key_decoder_timeout(d);
  std::vector<key_event> out;
  // Left unset on purpose of the loop: it is read only after key_decoder_next has returned true.
  key_event k;
  while (key_decoder_next(d, k)) out.push_back(k);
  return out;
}

// Each call gets a decoder of its own, so an open paste or a cut sequence in one case cannot reach
// the next. Tests that need state kept between calls use the overload that takes a decoder.
std::vector<key_event> decode(const std::string& bytes) {
  key_decoder d;
  key_decoder_init(d);
  std::vector<key_event> out = decode(d, bytes);
  key_decoder_close(d);
  return out;
}

// Writes {84, X, S} as "(84,255,S)" and {13, 0, 0} as "(13,0)". Any nonzero shift value becomes
// ",S", so this form cannot tell a pasted key from a shifted one; show_pasted can.
std::string show(const std::vector<key_event>& keys) {
  std::string s;
  for (key_event k : keys)
    s += "(" + std::to_string(k.key) + "," + std::to_string(k.second) + (k.shift ? ",S" : "") + ")";
  return s;
}

struct key_case {
  const char* what;
  std::string bytes;
  // The whole list is compared in order, so a case with several sequences in its bytes also checks
  // that the decoder finds where one ends and the next begins.
  std::vector<key_event> keys;
};

// Both sides are compared as text so that a failure shows readable keys. PrintToString escapes the
// input, which keeps raw ESC bytes out of the terminal running the tests.
void check(const std::vector<key_case>& cases) {
  for (const key_case& c : cases)
    EXPECT_EQ(show(decode(c.bytes)), show(c.keys)) << c.what << ": " << testing::PrintToString(c.bytes);
}

TEST(KeyDecoder, CharactersAndControlCodes) {
  // Some literals are split, as in "\x81" "b", because a hex escape would otherwise take the
  // following letter as another hex digit. The NUL is built with std::string(1, '\0') because a
  // plain literal would end there.
  check({
      {"';' is a character, not F1", ";", {{59, 0, 0}}},
      {"letters and digits", "aZ0", {{'a', 0, 0}, {'Z', 0, 0}, {'0', 0, 0}}},
      {"Space", " ", {{32, 0, 0}}},
      {"RET", "\r", {{13, 0, 0}}},
      {"TAB", "\t", {{9, 0, 0}}},
      {"BS as DEL", "\x7f", {{8, 0, 0}}},
      {"BS as Ctrl+H", "\x08", {{8, 0, 0}}},
      {"Ctrl+B C D E G L P T U V X Y", "\x02\x03\x04\x05\x07\x0c\x10\x14\x15\x16\x18\x19",
       {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {7, 0, 0}, {12, 0, 0}, {16, 0, 0}, {20, 0, 0},
        {21, 0, 0}, {22, 0, 0}, {24, 0, 0}, {25, 0, 0}}},
      {"NUL is dropped", std::string(1, '\0') + "a", {{'a', 0, 0}}},
      {"a double-byte character is one pair", U8(u8"あ"), {{0x82, 0xA0, 0}}},
      {"a trail byte 0x5C", U8(u8"表"), {{0x95, 0x5C, 0}}},
      {"half-width katakana is one byte", U8(u8"ｱﾟ"), {{0xB1, 0, 0}, {0xDF, 0, 0}}},
      {"a character without Shift-JIS is the NO_SJIS key", U8(u8"😀x"), {{0, NO_SJIS, 0}, {'x', 0, 0}}},
      {"malformed UTF-8 is dropped", "\xE3\x81" "b\xFF" "c", {{'b', 0, 0}, {'c', 0, 0}}},
  });
}

// Each NO_SJIS key brings its own code point, in the order typed, also when
// the keys are taken only after all were fed.
TEST(KeyDecoder, CharactersWithoutShiftJisKeepTheirCodePoints) {
  key_decoder d;
  key_decoder_init(d);
  for (char c : U8(u8"𠮷a😀")) key_decoder_feed(d, static_cast<uint8_t>(c));
  // CSI u carries the code point in decimal, so the bytes here are ESC [ 173746 u. This checks
  // that the escape form reaches the same NO_SJIS path as UTF-8 input.
  const std::string csi_u = "\x1b[" + std::to_string(0x2A6B2) + "u";  // 𪚲 as CSI u
  for (char c : csi_u) key_decoder_feed(d, static_cast<uint8_t>(c));
  // The 0 marks the place of the plain 'a', which has no code point to check.
  const uint32_t want[] = {0x20BB7, 0, 0x1F600, 0x2A6B2};
  for (uint32_t cp : want) {
    key_event k{};
    ASSERT_TRUE(key_decoder_next(d, k));
    if (cp == 0) {
      EXPECT_EQ(k, (key_event{'a', 0, 0}));
      continue;
    }
    EXPECT_EQ(k, (key_event{0, NO_SJIS, 0}));
    // no_sjis_last belongs to the key just taken, so it is read before the next key_decoder_next.
    // If it were set while feeding, every key here would show the last code point, 0x2A6B2.
    EXPECT_EQ(d.no_sjis_last, cp);
  }
  key_event k{};
  EXPECT_FALSE(key_decoder_next(d, k));
  key_decoder_close(d);
}

// Function keys change their code with the modifier: F1 is 59, with Shift 84, with Ctrl 94, with
// Alt 104. Only Shift also sets the shift field. In the sequences the modifier parameter is 2 for
// Shift, 3 for Alt and 5 for Ctrl.
TEST(KeyDecoder, XtermAndTmuxFunctionKeys) {
  check({
      {"F1-F4 (SS3)", "\x1bOP\x1bOQ\x1bOR\x1bOS", {{59, X, 0}, {60, X, 0}, {61, X, 0}, {62, X, 0}}},
      {"F1-F4 (VT220)", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {{59, X, 0}, {60, X, 0}, {61, X, 0}, {62, X, 0}}},
      {"F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {{63, X, 0}, {64, X, 0}, {65, X, 0}, {66, X, 0}, {67, X, 0}, {68, X, 0}}},
      {"Shift+F1 (xterm)", "\x1b[1;2P", {{84, X, S}}},
      {"Shift+F4 (xterm)", "\x1b[1;2S", {{87, X, S}}},
      {"Shift+F8 (xterm)", "\x1b[19;2~", {{91, X, S}}},
      {"Shift+F10 (xterm)", "\x1b[21;2~", {{93, X, S}}},
      {"Shift+F4 (old xterm SS3)", "\x1bO2S", {{87, X, S}}},
      {"Ctrl+F1, Alt+F1", "\x1b[1;5P\x1b[1;3P", {{94, X, 0}, {104, X, 0}}},
      {"F11, F12, Shift+F12", "\x1b[23~\x1b[24~\x1b[24;2~", {{133, X, 0}, {134, X, 0}, {136, X, S}}},
      {"Linux console F1, F5", "\x1b[[A\x1b[[E", {{59, X, 0}, {63, X, 0}}},
  });
}

// Unlike function keys, these keep their code under Shift and differ only in the shift field: Del
// is 83 either way. The keypad's SS3 letters lie 0x40 above their character, so 'p' (0x70) gives
// '0' (0x30) and 'M' (0x4D) gives RET (0x0D).
TEST(KeyDecoder, CursorAndEditingKeys) {
  check({
      {"arrows, normal mode", "\x1b[A\x1b[B\x1b[C\x1b[D", {{72, X, 0}, {80, X, 0}, {77, X, 0}, {75, X, 0}}},
      {"arrows, application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", {{72, X, 0}, {80, X, 0}, {77, X, 0}, {75, X, 0}}},
      {"Home End (xterm)", "\x1b[H\x1b[F\x1bOH\x1bOF", {{71, X, 0}, {79, X, 0}, {71, X, 0}, {79, X, 0}}},
      {"Home End (tmux, VT220)", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {{71, X, 0}, {79, X, 0}, {71, X, 0}, {79, X, 0}}},
      {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {{82, X, 0}, {83, X, 0}, {73, X, 0}, {81, X, 0}}},
      {"Shift+Del", "\x1b[3;2~", {{83, X, S}}},
      {"Ctrl+Del keeps Del without Shift", "\x1b[3;5~", {{83, X, 0}}},
      {"Shift+Up", "\x1b[1;2A", {{72, X, S}}},
      {"back tab", "\x1b[Z", {{15, X, S}}},
      {"keypad enter and digits", "\x1bOM\x1bOp\x1bOy\x1bOk", {{13, 0, 0}, {'0', 0, 0}, {'9', 0, 0}, {'+', 0, 0}}},
  });
}

// Alt counts as Shift for Space and RET, while Alt with a letter gives the plain letter (see
// EscapeAlone). The two long forms order their parameters differently: CSI-u sends code then
// modifier, 32;2u, and modifyOtherKeys sends modifier then code, 27;2;32~.
TEST(KeyDecoder, ShiftSpaceAndShiftReturnInEveryForm) {
  check({
      {"Alt+Space", "\x1b ", {{32, 0, S}}},
      {"Alt+RET", "\x1b\r", {{13, 0, S}}},
      {"CSI-u Shift+Space", "\x1b[32;2u", {{32, 0, S}}},
      {"CSI-u Shift+RET", "\x1b[13;2u", {{13, 0, S}}},
      {"CSI-u Alt+RET", "\x1b[13;3u", {{13, 0, S}}},
      {"CSI-u with sub-parameters", "\x1b[32:32;2u", {{32, 0, S}}},
      {"modifyOtherKeys Shift+Space", "\x1b[27;2;32~", {{32, 0, S}}},
      {"modifyOtherKeys Shift+RET", "\x1b[27;2;13~", {{13, 0, S}}},
      {"CSI-u plain RET and ESC", "\x1b[13u\x1b[27u", {{13, 0, 0}, {27, 0, 0}}},
      {"CSI-u Ctrl+c", "\x1b[99;5u", {{3, 0, 0}}},
      {"CSI-u Shift+a", "\x1b[97;2u", {{'A', 0, S}}},
  });
}

TEST(KeyDecoder, EscapeAlone) {
  key_decoder d;
  key_decoder_init(d);
  key_event k;
  key_decoder_feed(d, 0x1b);
  EXPECT_TRUE(key_decoder_waiting(d));
  EXPECT_FALSE(key_decoder_next(d, k));  // it may start a sequence
  key_decoder_timeout(d);
  ASSERT_TRUE(key_decoder_next(d, k));
  EXPECT_EQ(show({k}), "(27,0)");
  EXPECT_FALSE(key_decoder_waiting(d));
  key_decoder_close(d);
  // When the delay passes after just ESC [ or ESC O, the second byte comes out as an Alt key
  // without its Alt. With a parameter already read, the bytes are dropped instead, as
  // SequencesInPiecesAndUnknownOnes checks.
  check({
      {"ESC ESC", "\x1b\x1b", {{27, 0, 0}, {27, 0, 0}}},
      {"ESC before an arrow", "\x1b\x1b[A", {{27, 0, 0}, {72, X, 0}}},
      {"Alt+x is x", "\x1bx", {{'x', 0, 0}}},
      {"Alt+[ after the delay", "\x1b[", {{'[', 0, 0}}},
      {"Alt+O after the delay", "\x1bO", {{'O', 0, 0}}},
      {"Alt+BS", "\x1b\x7f", {{8, 0, 0}}},
      {"Alt+あ", "\x1b" + U8(u8"あ"), {{0x82, 0xA0, 0}}},
  });
}

TEST(KeyDecoder, SequencesInPiecesAndUnknownOnes) {
  key_decoder d;
  key_decoder_init(d);
  for (char c : std::string("\x1b[1")) key_decoder_feed(d, static_cast<uint8_t>(c));
  EXPECT_TRUE(key_decoder_waiting(d));
  // No timeout is called between the pieces or after them: the final 'P' alone must complete the
  // key.
  for (char c : std::string(";2P")) key_decoder_feed(d, static_cast<uint8_t>(c));
  key_event k;
  ASSERT_TRUE(key_decoder_next(d, k));
  EXPECT_EQ(show({k}), "(84,255,S)");
  // An unfinished sequence when the delay passes is dropped; the keys after
  // it come through.
  EXPECT_EQ(show(decode(d, "\x1b[1;")), "");
  // The 'q' must not be taken as the final byte of the dropped ESC [ 1 ; before it.
  EXPECT_EQ(show(decode(d, "q")), "(113,0)");
  key_decoder_close(d);
  check({
      {"unknown CSI is dropped", "\x1b[99~\x1b[5X\x1b[?1;2c" "a", {{'a', 0, 0}}},
      {"a split character", U8(u8"い"), {{0x82, 0xA2, 0}}},
  });
}

TEST(KeyDecoder, TerminfoSequencesComeFirst) {
  key_decoder d;
  key_decoder_init(d);
  // An rxvt-like entry: its own Shift+F4 and Home.
  key_decoder_add(d, "\x1b[26~", key_event{87, X, S});
  key_decoder_add(d, "\x1b[7~", key_event{71, X, 0});
  // If this entry were accepted, the 'x' fed below would come out as (1,1,S) and not as (120,0).
  key_decoder_add(d, "x", key_event{1, 1, 1});  // not an escape sequence: ignored
  EXPECT_EQ(show(decode(d, "\x1b[26~\x1b[7~x")), "(87,255,S)(71,255)(120,0)");
  key_decoder_close(d);
}

TEST(KeyDecoder, ATerminalInAnotherCharset) {
  key_decoder d;
  key_decoder_init(d, "EUC-JP");
  // The half-width ｱ takes two bytes in EUC-JP, 0x8E 0xB1, but one in Shift-JIS, 0xB1 or 177.
  EXPECT_EQ(show(decode(d, "\xA4\xA2" "a\x8E\xB1")), "(130,160)(97,0)(177,0)");  // あ a ｱ
  key_decoder_close(d);
}

TEST(KeyDecoder, RandomBytesNeverPileUp) {
  key_decoder d;
  key_decoder_init(d);
  key_decoder_add(d, "\x1b[26~", key_event{87, X, S});
  // A fixed seed makes a failing run repeatable, and unsigned arithmetic wraps without undefined
  // behaviour.
  unsigned seed = 12345;
  const char alphabet[] = "\x1b[O;0123456789~uABPZ\x7f\r \xe3\x81\x82\xc2\xf0";
  size_t keys = 0;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245 + 12345;
    // About one byte in seven is arbitrary; the others come from the alphabet, so that real and
    // broken sequences turn up often. The - 1 leaves out the literal's closing NUL.
    uint8_t b = (seed >> 16) % 7 == 0 ? static_cast<uint8_t>(seed >> 8) : alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    key_decoder_feed(d, b);
    if ((seed >> 24) % 50 == 0) key_decoder_timeout(d);
    // Checked after each byte: a sequence that never ends must not make the held bytes grow
    // without limit.
    ASSERT_LE(d.pending.size(), 41u);
    key_event k;
    while (key_decoder_next(d, k)) ++keys;
  }
  // Guards against a decoder that meets the size limit simply by swallowing its input.
  EXPECT_GT(keys, 10000u);
  key_decoder_close(d);
}

}  // namespace

namespace {

constexpr uint8_t P = KEY_PASTED;
// The end of a paste is delivered as a key of its own, after the text, so a reader can tell where
// the pasted keys stop.
const key_event PASTE_END{SCAN_PASTE_END, EXTENDED, KEY_PASTED};

// Prints the shift field as a number, so that KEY_PASTED and SHIFT_LEFT stay distinct in the
// comparison.
std::string show_pasted(const std::vector<key_event>& keys) {
  std::string s;
  for (key_event k : keys)
    s += "(" + std::to_string(k.key) + "," + std::to_string(k.second) + "," + std::to_string(k.shift) + ")";
  return s;
}

}  // namespace

// Inside ESC[200~ ... ESC[201~ every byte is text: TAB and line breaks are
// marked as pasted, ESC and control bytes are dropped, and nothing inside is
// decoded as a key sequence; after the end, keys are keys again.
TEST(KeyDecoder, BracketedPasteIsText) {
  const std::string B = "\x1b[200~", E = "\x1b[201~";
  // Line breaks pair up only as CR followed by LF: in CR CR LF the first CR is one break and CR LF
  // the second. A second start sequence loses only its ESC, leaving "[200~" as text.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<key_event> keys;
  } cases[] = {
      {"a table row with TABs", B + "a\tb" + E, {{'a', 0, P}, {9, 0, P}, {'b', 0, P}, PASTE_END}},
      {"CR LF is one line break", B + "1\r\n2" + E, {{'1', 0, P}, {13, 0, P}, {'2', 0, P}, PASTE_END}},
      {"LF alone and CR alone", B + "1\n2\r3" + E,
       {{'1', 0, P}, {13, 0, P}, {'2', 0, P}, {13, 0, P}, {'3', 0, P}, PASTE_END}},
      {"CR CR LF: two breaks", B + "\r\r\n" + E, {{13, 0, P}, {13, 0, P}, PASTE_END}},
      {"LF LF: two breaks", B + "\n\n" + E, {{13, 0, P}, {13, 0, P}, PASTE_END}},
      {"an ESC inside is dropped, the bytes after it are text", B + "x\x1b[Ay" + E,
       {{'x', 0, P}, {'[', 0, P}, {'A', 0, P}, {'y', 0, P}, PASTE_END}},
      {"F1's sequence inside is text", B + "\x1bOP" + E, {{'O', 0, P}, {'P', 0, P}, PASTE_END}},
      {"an ESC just before the end", B + "a\x1b" + E, {{'a', 0, P}, PASTE_END}},
      {"control bytes (Ctrl+C, Ctrl+Z, BS, DEL, NUL) are dropped", B + "\x03\x1a\x08\x7f" + std::string(1, '\0') + "k" + E,
       {{'k', 0, P}, PASTE_END}},
      {"UTF-8 becomes Shift-JIS", B + "\xe4\xbc\x9a\xef\xbd\xb1" + E, {{0x89, 0xEF, P}, {0xB1, 0, P}, PASTE_END}},
      {"a cut UTF-8 character before a TAB", B + "\xe4\xbc\t" + E, {{9, 0, P}, PASTE_END}},
      {"an empty paste", B + E, {PASTE_END}},
      {"keys after the end are keys", B + "\t" + E + "\t\x1bOP", {{9, 0, P}, PASTE_END, {9, 0, 0}, {SCAN_F1, X, 0}}},
      {"an end without a start is ignored", E + "a", {{'a', 0, 0}}},
      {"a start inside a paste is text", B + B + "a" + E, {{'[', 0, P}, {'2', 0, P}, {'0', 0, P}, {'0', 0, P}, {'~', 0, P}, {'a', 0, P}, PASTE_END}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show_pasted(decode(c.bytes)), show_pasted(c.keys)) << c.what << ": " << testing::PrintToString(c.bytes);
}

// The end sequence split over reads with escape delays between them still
// ends the paste; a paste whose end never comes ends after a second of
// silence, so that the keyboard's keys are commands again.
TEST(KeyDecoder, BracketedPasteEnd) {
  key_decoder d;
  key_decoder_init(d);
  // The helper lets a delay pass after "\x1b[2". Outside a paste that would drop the piece; here
  // it must stay held, neither shown as text nor lost, until "01~" completes it.
  EXPECT_EQ(show_pasted(decode(d, "\x1b[200~a\x1b[2")), show_pasted({{'a', 0, P}}));
  EXPECT_TRUE(key_decoder_waiting(d));
  EXPECT_EQ(show_pasted(decode(d, "01~")), show_pasted({PASTE_END}));
  EXPECT_FALSE(key_decoder_waiting(d));

  EXPECT_EQ(show_pasted(decode(d, "\x1b[200~b")), show_pasted({{'b', 0, P}}));
  // Starts at 2 because decode() above has already spent the first delay, and stops one short of
  // the limit. With a limit of 5 that would be 1 + 3 here, and the timeout further down would be
  // the fifth, which ends the paste.
  for (int i = 2; i < PASTE_IDLE_DELAYS; ++i) key_decoder_timeout(d);
  key_event k;
  EXPECT_FALSE(key_decoder_next(d, k));
  EXPECT_TRUE(key_decoder_waiting(d));
  key_decoder_timeout(d);
  ASSERT_TRUE(key_decoder_next(d, k));
  EXPECT_EQ(k, PASTE_END);
  // The TAB comes without the pasted mark, which shows that the decoder has really left the paste.
  EXPECT_EQ(show_pasted(decode(d, "\t")), show_pasted({{9, 0, 0}}));
  key_decoder_close(d);
}
