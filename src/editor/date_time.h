// Date and time texts of the editor's Ctrl+D and Ctrl+T, from one reading of
// the clock: "93-03-14(日) " (13 bytes) and "09:05:09" (8 bytes).
#pragma once

// Writes the 13-byte date text and a zero into out (14 bytes).
void date_text(char* out);
// Writes the 8-byte time text and a zero into out (9 bytes).
void time_text(char* out);
