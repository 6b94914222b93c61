// The screen texts of jev in one place: the help of each mode, the key
// bars, the prompts and the messages of the screens. The source is UTF-8;
// the compiler writes the strings in the program's code page, where a
// half-width katakana takes one byte and one column and every other
// Japanese character two bytes and two columns.
#pragma once

// The help texts (F1), each a list of lines ended by a null entry, shown
// from column 5: each line is at most 76 columns, and each fits one page of
// an 80x25 screen (23 lines).
extern const char* const browser_help[];
extern const char* const title_help[];  // the editor's Title part
extern const char* const note_help[];   // the editor's Note part
extern const char* const filter_help[];   // the filter (F3)
extern const char* const chooser_help[];  // the file chooser (F9)

// The key bars on the last line: '[' and ']' are reverse on and off, the
// labels stand over F1..F10 (74 columns).
extern const char BROWSER_KEY_BAR[];
extern const char EDITOR_KEY_BAR[];

// Prompts on line 1. Each is no longer in bytes than the 60-byte input
// after it leaves room for.
extern const char FIND_PROMPT[];
extern const char IMPORT_NAME_PROMPT[];
extern const char OUTPUT_NAME_PROMPT[];
extern const char SEPARATOR_PROMPT[];
extern const char FILTER_PROMPT[];       // 7 bytes: the text starts at column 8
extern const char FILTER_KEYS_LABEL[];   // 8 bytes, in reverse on the key line
extern const char LOCATE_PROMPT[];       // 9 bytes: the key starts at column 10

// The file chooser's labels, each as wide as the box's layout wants.
extern const char CHOOSER_PATH_LABEL[];   // 5 bytes
extern const char CHOOSER_FIELD_LABEL[];  // 13 bytes
extern const char CHOOSER_FILES_LABEL[];  // 11 bytes
extern const char CHOOSER_DIRS_LABEL[];   // 11 bytes
extern const char CHOOSER_OK_LABEL[];     // 8 bytes, the buttons
extern const char CHOOSER_CANCEL_LABEL[];

// Messages of the screens.
extern const char CANNOT_OPEN[];   // before a file name
extern const char CANNOT_WRITE[];  // before a file name
extern const char LINE_TOO_LONG_TO_EDIT[];

// Messages and questions of the list, the chooser, the editor and the tools.
extern const char ASK_DELETE_SELECTED[];
extern const char ASK_DELETE[];
extern const char NO_RECORDS_LEFT[];
extern const char FILTER_NO_MATCH[];
extern const char FILTER_KEYS[];
extern const char MARKED[];
extern const char NO_NOTES_YET[];
extern const char SELECTING_ALL[];
extern const char CHOOSER_SCREEN_TOO_SHORT[];
extern const char CANNOT_MOVE_THERE[];
extern const char ASK_STORE[];
extern const char NO_MEMORY_TO_EDIT[];
extern const char RECORD_TOO_LONG[];
extern const char CANNOT_WRITE_RECOVERY[];
extern const char RECOVERY_TAKEN_ELSEWHERE[];
extern const char ASK_REPLACE_FILE[];
extern const char PRESS_A_KEY[];
extern const char COUNT_LABEL[];
extern const char NO_INPUT_DATA[];
extern const char SEPARATOR_TEST_PASSED[];
extern const char IMPORT_STOPPED[];
extern const char IMPORT_STORING[];
extern const char SEPARATOR_CHECK[];
extern const char FILE_HAS_NUL[];
extern const char EXTERNAL_EDITOR_REFUSED[];
extern const char NOT_FOUND_MESSAGE[];
extern const char COPY_NAME_PROMPT[];
// Line 1 after a database opened without its history (the reason follows).
extern const char HISTORY_OFF_NOTICE[];
// Line 1 when a delete is not made because its event cannot be stored.
extern const char HISTORY_DELETE_REFUSED[];

// The external editor command (a malloc'ed string, or null for the default).
// The program entry sets it from the definition file and releases it at the
// end.
extern char* editor_command;
