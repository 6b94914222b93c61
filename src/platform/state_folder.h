// The user's private folder for jev's working files: the exchange file of
// the external editor, the backups of a note being stored, the recovery
// files of the editor.
//
// $XDG_STATE_HOME/jev ($XDG_STATE_HOME only when it is an absolute path),
// else ~/.local/state/jev. It is made when missing (mode 0700, its parents
// 0700 as needed) and used only when it is a folder of the user's own
// (dos_user) that nobody else may enter or write, reached without a
// symbolic link of someone else's: otherwise it is refused, and the caller
// says so. Files in it are named after the database and the process, so two
// programs, even on one notebook, never share one.
#pragma once

#include <string>

// The folder's host path; "" when it cannot be made or is refused (why in
// state_folder_problem).
std::string state_folder();
// Why state_folder() gave "": a short English text ("HOME is not set",
// "/home/u/.local/state/jev is another user's", ...); "" when it did not.
const std::string& state_folder_problem();
// The DOS path of a working file in the folder: NAME-PID.KIND, where NAME is
// the database's file name without its folder and extension ("MEMO" for
// C:\NOTES\MEMO), PID this process's id and KIND the file's kind ("TMP",
// "TMP_0", "TMP_1", "REC"). "" when the folder is refused or lies on no
// mapped drive.
std::string state_file(const char* db_name, const char* kind);
// Tests: the folder is looked up again at the next call (after the
// environment changed).
void state_folder_reset();
