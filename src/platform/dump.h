// Screen dumps: the text form of the virtual screen that headless runs
// append to the JEV_SCREEN file and tests read.
//
//   --- screen N cursor COL,LINE SHAPE ---
//   one line per screen line: its glyphs in UTF-8, trailing blanks removed
//   rev LINE: A-B[,C-D]      for every line holding reverse cells
//   ---
//
// N counts the dumps of the run from 1; COL, LINE, A, B are 1-based; SHAPE
// is hidden, block or normal. Every line ends with LF.
#pragma once

#include <string>

#include "platform/screen.h"

std::string screen_dump(const text_screen& s, unsigned long number);

// The reverse runs of line y (0-based) as "A-B,C-D" (1-based columns), or ""
// when the line has none.
std::string screen_rev_runs(const text_screen& s, int y);
