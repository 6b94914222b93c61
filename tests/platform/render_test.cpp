// Drawing the virtual screen on a terminal: only changes, and explicit
// cursor placement after glyphs whose terminal width is uncertain.
#include <gtest/gtest.h>

#include <locale.h>

#include <string>

#include "platform/render.h"
#include "platform/screen.h"
#include "support/text.h"

namespace {

void put(text_screen& s, const std::string& bytes) {
  for (char c : bytes) screen_write(s, static_cast<uint8_t>(c));
}

struct renderer : testing::Test {
  locale_t widths = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  term_caps caps = term_ansi_caps(widths);
  term_shown shown{};
  text_screen s;
  renderer() { screen_init(s, 25); }
  ~renderer() override { freelocale(widths); }
  std::string render() {
    std::string out;
    term_render(s, shown, caps, out);
    return out;
  }
};

using Render = renderer;

TEST_F(Render, TheFirstDrawClearsAndWritesOnlyWhatIsNotBlank) {
  screen_goto(s, 3, 2);
  put(s, "ab");
  EXPECT_EQ(render(), "\x1b[0m\x1b[H\x1b[2J\x1b[2;3Hab\x1b[?25h");
  // Nothing changed: the cursor is placed again, nothing is drawn.
  screen_goto(s, 3, 2);
  EXPECT_EQ(render(), "\x1b[2;3H");
}

TEST_F(Render, OnlyChangedGlyphsAreWritten) {
  put(s, "hello world");
  render();
  screen_goto(s, 7, 1);
  put(s, "W");
  EXPECT_EQ(render(), "\x1b[1;7HW");
}

TEST_F(Render, WideCharactersNeedNoPlacement) {
  put(s, "\x82\xA0\x82\xA2x");  // あい then x
  EXPECT_EQ(render(), "\x1b[0m\x1b[H\x1b[2J\x1b[1;1H" + U8(u8"あい") + "x\x1b[?25h");
}

TEST_F(Render, AmbiguousGlyphsArePlacedExplicitly) {
  // ■ (0x81A1) stands in two cells but is narrow in most terminals: a blank
  // goes to its second cell first, then the glyph, then an explicit move.
  put(s, "\x81\xA1" "a");
  EXPECT_EQ(render(), "\x1b[0m\x1b[H\x1b[2J\x1b[1;2H \x1b[1;1H" + U8(u8"■") + "\x1b[1;3Ha\x1b[?25h");
  // Frame codes take one cell; after each one the next cell is placed.
  screen_goto(s, 1, 2);
  put(s, "\x01\x06\x02" "b");
  EXPECT_EQ(render(), "\x1b[2;1H" + U8(u8"┌") + "\x1b[2;2H" + U8(u8"─") + "\x1b[2;3H" + U8(u8"┐") +
                          "\x1b[2;4Hb");
}

TEST_F(Render, ReverseVideo) {
  put(s, "a\x1b[7m" "bc\x1b[0m" "d");
  std::string out = render();
  EXPECT_NE(out.find("a\x1b[7m" "bc\x1b[0m" "d"), std::string::npos) << testing::PrintToString(out);
  // A cell that only changes its reverse flag is redrawn.
  s.rev[0][0] = 1;
  EXPECT_EQ(render(), "\x1b[7m\x1b[1;1Ha\x1b[0m\x1b[1;5H");
}

TEST_F(Render, ACharacterReplacedByHalvesIsRedrawnWhole) {
  put(s, "\x82\xA0");  // あ
  render();
  screen_goto(s, 1, 1);
  put(s, "xy");
  EXPECT_EQ(render(), "\x1b[1;1Hxy");
}

TEST_F(Render, BellsAndCursorShapes) {
  render();
  put(s, "\a");
  s.shape = CURSOR_HIDDEN;
  EXPECT_EQ(render(), "\a\x1b[1;1H\x1b[?25l");
  s.shape = CURSOR_BLOCK;
  EXPECT_EQ(render(), "\x1b[1;1H\x1b[?25h");
}

TEST_F(Render, TheBottomRightCellIsLeftAloneWithoutDelayedWrap) {
  caps.eat_newline = false;
  caps.rows = 25;
  s.cell[24][78] = 'y';
  s.cell[24][79] = 'z';
  std::string out = render();
  EXPECT_NE(out.find("\x1b[25;79Hy"), std::string::npos);
  EXPECT_EQ(out.find('z'), std::string::npos);
  caps.eat_newline = true;
  shown.valid = false;
  EXPECT_NE(render().find("yz"), std::string::npos);
}

// On a wider screen the lines run to its last column, and the cell left
// alone without delayed wrap is the bottom right one of the terminal's
// width, not column 80.
TEST_F(Render, AWideScreenIsDrawnToItsLastColumn) {
  screen_resize(s, 120, 30);
  caps.eat_newline = false;
  caps.rows = 30;
  caps.cols = 120;
  s.cell[0][110] = 'a';
  s.cell[29][79] = 'b';
  s.cell[29][118] = 'y';
  s.cell[29][119] = 'z';
  std::string out = render();
  EXPECT_NE(out.find("\x1b[1;111Ha"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[30;80Hb"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[30;119Hy"), std::string::npos) << out;
  EXPECT_EQ(out.find('z'), std::string::npos) << out;
  // Shrunk again: what the terminal showed beyond the screen is cleared by
  // the full draw a resize asks for.
  screen_resize(s, 80, 25);
  shown.valid = false;
  out = render();
  EXPECT_EQ(out.find('a'), std::string::npos) << out;
  EXPECT_EQ(out.substr(0, 11), "\x1b[0m\x1b[H\x1b[2J");
}

TEST_F(Render, AnotherTerminalCharset) {
  caps.charset = iconv_open("EUC-JP", "UTF-32LE");
  ASSERT_NE(caps.charset, reinterpret_cast<iconv_t>(-1));
  put(s, "\x82\xA0\xB1" "a\x81\x87");  // あ ｱ a ∞ (EUC-JP has ∞; it is ambiguous)
  std::string out = render();
  EXPECT_NE(out.find("\x1b[1;1H\xA4\xA2\x8E\xB1" "a\x1b[1;6H \x1b[1;5H\xA1\xE7"), std::string::npos)
      << testing::PrintToString(out);
  iconv_close(caps.charset);
}

}  // namespace
