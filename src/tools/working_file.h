// The working files of the open database (db_name) in the user's private
// folder (platform/state_folder.h): the exchange file of the external editor
// ("TMP") and the backups of a note being stored ("TMP_0", "TMP_1"). Their
// names carry the database and this process's id, so no other jev ever uses
// one of them, and nobody else may enter the folder.
#pragma once

#include <string>

struct text_file;

struct working_file {
  std::string dos;   // the DOS path, "" when the private folder is refused
  std::string host;  // the host path, as messages name the file
};

// The working file of the kind ("TMP", "TMP_0", "TMP_1") of the open
// database; its dos path is "" when the private folder is refused.
working_file working_file_of(const char* kind);

// Line 1's text when the private folder is refused: what was not done
// ("登録しません") and why, naming the folder (state_folder_problem).
std::string working_folder_refused(const char* not_done);
// Line 1's text naming the file: the text before, its host path (the home
// folder as "~") and the text after, cut to fit the line (79 bytes, whole
// characters).
std::string working_message(const working_file& file, const std::string& after, const std::string& before = "");

// Creates the file anew for writing as a text file, mode 0600, never
// through a link and never onto a file that is there. A file already under
// the name is the user's own leftover (the name carries this process's id:
// an ended process that had the same id, or this one after a failure) and
// is replaced when it is the user's plain file with one name; anything else
// there (a link, a folder, another user's file) is left alone and refused.
// Null on failure; then why holds the reason in line 1's words
// ("はリンクなので", or "" when the file could not be made at all).
text_file* working_file_create(const working_file& file, std::string* why);
