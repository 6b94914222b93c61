// The screen texts of jev in one place: the help of each mode, the key
// bars, the prompts and the messages of the screens, of every layer that
// draws them. Data only: it includes nothing of the program, so the host
// layer and the console use it as the application does. The source is UTF-8;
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
extern const char* const history_help[];  // the versions (Ctrl+R) and the trash (Ctrl+W)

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
extern const char FILTER_COUNT_PENDING[];  // a count not known yet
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
// The preview's date line: DATE_CHANGED_LABEL and the last change, then
// DATE_MADE_LABEL and the first, in the local time zone.
extern const char DATE_CHANGED_LABEL[];
extern const char DATE_MADE_LABEL[];
// The history's views (Ctrl+R the versions of the current note, Ctrl+W the
// deleted notes): line 1 when they cannot open, their headings, key lines,
// questions and the kinds of their events.
extern const char HISTORY_IS_OFF[];
extern const char HISTORY_NO_VERSIONS[];
extern const char HISTORY_TRASH_EMPTY[];
extern const char HISTORY_CANNOT_READ[];     // before the record manager's message
extern const char HISTORY_CANNOT_RESTORE[];  // before the record manager's message
extern const char HISTORY_VERSIONS_HEADING[];  // before the Title
extern const char HISTORY_TRASH_HEADING[];
extern const char HISTORY_LIST_KEYS[];  // '[' and ']' reverse on and off
extern const char HISTORY_SHOW_KEYS[];
extern const char ASK_RESTORE_VERSION[];
extern const char ASK_UNDELETE[];
extern const char HISTORY_KIND_ADDED[];
extern const char HISTORY_KIND_CHANGED[];
extern const char HISTORY_KIND_DELETED[];

// The console's own words: the quit question, the yes/no choice after a
// prompt, the drive error box and the program's ends. Their bytes are the
// program's own; the English ones stay English.
extern const char QUIT_QUESTION[];
extern const char YES_NO_CHOICES[];
extern const char DRIVE_ERROR_TITLE[];
extern const char DRIVE_ERROR_CHOICES[];
extern const char FATAL_EXIT_TAIL[];  // after the fatal diagnostic
extern const char NO_MEMORY[];
extern const char PROGRAM_END[];

// The fatal diagnostics of a step that cannot fail on a sound database:
// written at the cursor before the fatal exit. They stay English, as they
// have always read.
extern const char PAGE_ERROR[];
extern const char NEXT_ERROR[];
extern const char PREV_ERROR[];
extern const char EDIT_ERROR[];
extern const char FOLD_OVERFLOW[];  // printf format: the row limit
extern const char F5_ADD_FAILED[];
extern const char F6_ADD_FAILED[];
extern const char F7_ADD_FAILED[];
extern const char CANNOT_DEL[];

// The start-up: the usage lines, and the messages about the database named.
extern const char USAGE_LAST[];
extern const char USAGE_NAMED[];
extern const char USAGE_CREATE_CASE[];
extern const char USAGE_CREATE_NO_CASE[];
extern const char CANNOT_BE_OPENED[];  // after a name
extern const char IN_USE_ELSEWHERE[];
extern const char CREATE_WITH_S[];  // after the name
extern const char NO_NAME_DEFINED[];
extern const char NOT_A_NOTE_DB[];  // after the name
extern const char DEF_LINE_ONE_ERROR[];
extern const char CANNOT_BE_WRITTEN[];  // after a name
extern const char NO_SHIFT_JIS_FORM[];
extern const char PATH_NOT_IN_SHIFT_JIS[];
extern const char NAME_NOT_FOR_HOST[];
extern const char NAME_TOO_LONG[];
extern const char PATH_TOO_LONG[];
extern const char DB_EXISTS[];
extern const char IDX_EXISTS[];  // after '[' and the name
extern const char INDEX_NOT_MADE[];
extern const char HEADER_NOT_ADDED[];

// Pieces of the messages about a file refused or not written: the file's
// name, IS_PIECE, a reason ("...なので") and what is not done.
extern const char IS_PIECE[];
extern const char NOT_USED_END[];
extern const char NOT_STORED_END[];
extern const char CANNOT_USE_END[];
extern const char NOT_TAKEN_END[];
extern const char CANNOT_MAKE_REASON[];
extern const char OTHERS_LINK_REASON[];
extern const char OTHER_OWNER_REASON[];
extern const char OTHERS_WRITE_REASON[];
extern const char HARD_LINK_REASON[];
extern const char LINK_REASON[];
extern const char NOT_REGULAR_REASON[];
extern const char NOT_MADE_NOT_STORED[];
extern const char NOT_WRITTEN_NOT_STORED[];
extern const char NOT_STORED_KEPT[];  // after the record manager's message, before the kept file
extern const char HAS_NUL_NOT_TAKEN[];
extern const char LEFT_THERE[];
extern const char RECORD_TOO_LONG_IN[];  // before the file kept
extern const char CANNOT_RUN_END[];  // after '[' and the command
extern const char RECOVERY_OFFER[];  // before the Title
extern const char RECOVERY_OFFER_END[];

// The copy to another database (Ctrl+U).
extern const char COPY_RANGE_PROMPT[];
extern const char COPY_DONE[];  // after the name
extern const char COPY_WRITE_ERROR[];  // after the name

// The imports' ends and notes: printf formats, with what each one's
// arguments are.
extern const char RECORD_N_TOO_LONG[];  // the record's number
extern const char SEPARATOR_NOT_FOUND[];  // the separator
extern const char TITLE_N_TOO_LONG[];  // the line's number
extern const char LINE_N_TOO_LONG[];  // the line's number
extern const char LINE_N_NOT_TEXT[];  // the line's number
extern const char UNMAPPED_BOTH[];  // the two counts
extern const char UNMAPPED_SHIFT_JIS[];  // the count
extern const char UNMAPPED_UTF8[];  // the count
// The host layer's note on line 1 for a key typed that has no Shift-JIS
// form: a printf format, the code point.
extern const char CHARACTER_NOT_IN_SHIFT_JIS[];

// F1 on the empty database: only the keys that act there.
extern const char* const empty_help[];

// More words of the list and the start-up.
extern const char CANNOT_ADD[];
extern const char CREATE_COMMAND[];  // before the name and CREATE_WITH_S
// The one line on a terminal window too small for the screen, in ASCII as it
// is written to the terminal itself: a printf format, the least columns and
// lines, then the window's.
extern const char WINDOW_TOO_SMALL[];
