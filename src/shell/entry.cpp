// Program entry; see entry.h.
#include "shell/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/dialogs.h"
#include "platform/files.h"
#include "platform/host_code.h"
#include "shell/definition.h"
#include "shell/mode_loop.h"
#include "texts/texts.h"

char horizontal_rule[81];
char db_name[80];
uint8_t db_name_length = 0;
note_db* browsed = nullptr;

namespace {

// Why the name of a START_BAD_NAME start cannot be used.
const char* bad_name_reason = "";

// The database name into db_name; false (bad_name_reason set) when it
// cannot be used.
bool take_name(const std::string& name) {
  std::snprintf(db_name, sizeof db_name, "%s", name.c_str());
  bad_name_reason = note_name_problem(name.c_str());
  return bad_name_reason == nullptr;
}

const char* const USAGE_LINES[] = {
    USAGE_LAST,
    USAGE_NAMED,
    USAGE_CREATE_CASE,
    USAGE_CREATE_NO_CASE,
};

void show_usage() {
  write_string("\r\n");
  for (const char* line : USAGE_LINES) write_string(line);
}

void show_cannot_open() {
  write_string("[");
  write_text(db_name);
  write_string("]");
  write_string(CANNOT_BE_OPENED);
  write_string("\r\n");
}

// Whether the database file db_name names (with ".DB" added as the
// program opens it) is there at all, whatever it holds.
bool database_file_exists() {
  std::string path = db_name;
  const size_t n = path.size();
  if (n < 3 || (path.compare(n - 3, 3, ".DB") != 0 && path.compare(n - 3, 3, ".db") != 0)) path += ".DB";
  return dos_file_exists(path.c_str());
}

void show_start_message(int result) {
  switch (result) {
    case START_IN_USE:
      show_cannot_open();
      write_string(IN_USE_ELSEWHERE);
      if (isam_in_use_pid > 0) {
        char pid[32];
        std::snprintf(pid, sizeof pid, " (PID %d)", isam_in_use_pid);
        write_string(pid);
      }
      write_string("\r\n");
      break;
    case START_JOURNAL_REFUSED:
      show_cannot_open();
      write_text(isamjournalmessage(db_name).c_str());
      write_string("\r\n");
      break;
    case START_CANNOT_OPEN:
      if (db_name[0] != 0) {
        show_cannot_open();
        // No such file at all: say how to make one.
        if (!database_file_exists()) {
          write_string(CREATE_COMMAND);
          write_text(db_name);
          write_string(CREATE_WITH_S);
          write_string("\r\n");
        }
      } else {
        write_string(NO_NAME_DEFINED);
        write_string("\r\n");
      }
      break;
    case START_NOT_NOTE_DB:
      write_text(db_name);
      write_string(NOT_A_NOTE_DB);
      write_string("\r\n");
      break;
    case START_BAD_DEFINITION:
      write_string(DEF_LINE_ONE_ERROR);
      write_string("\r\n");
      break;
    case START_BAD_NAME:
      write_string("[");
      write_string(db_name);
      write_string("] ");
      write_string(bad_name_reason);
      write_string("\r\n");
      break;
    case START_CREATE_FAILED:
      break;
    default:
      show_usage();
      break;
  }
}

// The option's first two characters, case-insensitive: 'N', 'S', or 0. The
// option begins with '#' or, as Linux commands write options, with '-' (a '#'
// typed unquoted starts a comment in the shell).
char option_letter(const char* option) {
  if (option[0] != '#' && option[0] != '-') return 0;
  char c = option[1];
  if (c == 'n' || c == 'N') return 'N';
  if (c == 's' || c == 'S') return 'S';
  return 0;
}

void common_end() {
  cursor_restore();
  std::free(editor_command);
  editor_command = nullptr;
  write_string(PROGRAM_END);
  if (browsed != nullptr && browsed->database != nullptr) note_close(browsed);
}

// The help shown by --help and -h, on standard output. ASCII only, so it
// reads the same in every locale.
const char HELP[] =
    "usage: jev [DB [-n | -s]]\n"
    "       jev --help | --version\n"
    "  jev          open the database used last (line 1 of JEV.DEF)\n"
    "  jev DB       open the note database DB (DB.DB and DB.IDX)\n"
    "  jev DB -n    create DB with a Title order that tells letter case apart, then open it\n"
    "  jev DB -s    create DB with a Title order that ignores letter case, then open it\n"
    "  '#n' and '#s' are the same as -n and -s.\n"
    "JEV.DEF is looked for in the current directory, beside the jev program, in A:\\_DAT\\,\n"
    "C:\\_DAT\\ and in $XDG_CONFIG_HOME/jev/ (~/.config/jev/), where a new one is made.\n"
    "See jev(1).\n";

// An argument that looks like an option but is none the program knows (or
// -n/-s where the database name belongs): true, the command line is wrong.
bool usage_error(int argc, char** argv) {
  if (argc >= 2 && argv[1][0] == '-') return true;  // --help, -h, --version are answered before
  if (argc >= 3 && argv[2][0] == '-' && (option_letter(argv[2]) == 0 || argv[2][2] != 0)) return true;
  return false;
}

// --help, -h and --version as the first argument: what to print, or null.
const char* information_flag(int argc, char** argv) {
  if (argc < 2) return nullptr;
  std::string a = argv[1];
  if (a == "--help" || a == "-h") return HELP;
  if (a == "--version") return "jev " JEV_VERSION "\n";
  return nullptr;
}

}  // namespace

void remember_db_name() {
  const std::string kept = definition_remember(db_name);
  definition_tell_skipped();
  if (!kept.empty()) tell_line_one(CANNOT_BE_WRITTEN, kept.c_str());
}

int start_up(int argc, char** argv) {
  definition_skipped_reset();
  if (argc < 2) {
    std::string path = definition_find();
    if (path.empty()) return 0;
    std::string line;
    if (!definition_line1(path, line)) return 0;
    size_t semi = line.find(';');
    if (semi == std::string::npos) return START_BAD_DEFINITION;
    if (!take_name(line.substr(0, semi))) return START_BAD_NAME;
  } else {
    // The command line is the host's; the program's names are Shift-JIS.
    std::string name;
    program_name_of(argv[1], name);
    if (!take_name(name)) return START_BAD_NAME;
    if (argc == 3) {
      char letter = option_letter(argv[2]);
      if (letter == 0) return 0;
      if (note_create(browsed, db_name, letter) != 1) return START_CREATE_FAILED;
    }
  }
  note_history_days = definition_history_days();
  int r = note_open(browsed, db_name, "Title");
  if (r == 0 && isam_in_use) return START_IN_USE;
  if (r == 0 && isam_journal_problem != ISAM_JOURNAL_SOUND) return START_JOURNAL_REFUSED;
  if (r != 1) return r;
  db_name_length = static_cast<uint8_t>(std::strlen(db_name));
  if (argc >= 2) remember_db_name();
  editor_command = definition_editor_command();
  text_output_code = definition_output_code();
  definition_tell_skipped();
  if (!note_history_problem.empty()) tell_line_one((HISTORY_OFF_NOTICE + note_history_problem).c_str());
  return START_RUN;
}

int jev_main(int argc, char** argv) {
  if (const char* text = information_flag(argc, argv)) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    return 0;
  }
  if (usage_error(argc, argv)) {
    std::fputs(HELP, stderr);
    return 2;
  }
  std::memset(horizontal_rule, 0x06, 80);
  horizontal_rule[80] = 0;
  dos_set_critical_handler(drive_error_handler);
  cursor_hide();
  list_rows = static_cast<int16_t>(screen_lines() - 1);
  browsed = note_db_construct(nullptr);
  // Every command that changed a database is on the disk when it is done.
  note_units_forced = true;
  int result = start_up(argc, argv);
  if (result == START_RUN) {
    page_rows = note_page_rows(browsed, list_rows);
    run_mode_loop(browsed);
  } else {
    definition_write_skipped();
    show_start_message(result);
  }
  common_end();
  note_db_destroy(browsed, 1);
  browsed = nullptr;
  // A start that opened no database (refused, missing, not a note database,
  // not created) is a failure to the shell; a second argument that is no
  // option is a usage error.
  if (result == 0 && argc == 3 && option_letter(argv[2]) == 0) return 2;
  return result == START_RUN ? 0 : 1;
}
