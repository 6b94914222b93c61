// The working files of the open database in the private folder; see
// working_file.h.
#include "tools/working_file.h"

#include <cstdint>
#include <cstdlib>

#include "platform/drives.h"
#include "platform/file_trust.h"
#include "platform/files.h"
#include "platform/glyphs.h"
#include "platform/state_folder.h"
#include "platform/text_file.h"
#include "shell/definition.h"
#include "shell/entry.h"

working_file working_file_of(const char* kind) {
  working_file f;
  f.dos = state_file(db_name, kind);
  if (!f.dos.empty() && dos_resolve(f.dos.c_str(), f.host) != 1) f.dos.clear();
  return f;
}

namespace {

// Bytes of a message on line 1: one column short of the line, so that it
// never runs on into line 2.
constexpr size_t LINE_ONE_BYTES = 79;

// A host path with the home folder shown as "~", as a shell user knows it.
std::string shown_path(const std::string& text) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/' || home[1] == '\0') return text;
  const std::string prefix = std::string(home) + "/";
  const size_t at = text.find(prefix);
  return at == std::string::npos ? text : text.substr(0, at) + "~/" + text.substr(at + prefix.size());
}

std::string fit_line_one(const std::string& text) {
  size_t n = 0;
  while (n < text.size()) {
    const size_t w = sjis_lead(static_cast<uint8_t>(text[n])) && n + 1 < text.size() ? 2 : 1;
    if (n + w > LINE_ONE_BYTES) break;
    n += w;
  }
  return text.substr(0, n);
}

}  // namespace

std::string working_folder_refused(const char* not_done) {
  return fit_line_one(std::string(not_done) + ": " + shown_path(state_folder_problem()));
}

std::string working_message(const working_file& file, const std::string& after, const std::string& before) {
  return fit_line_one(before + shown_path(file.host) + after);
}

text_file* working_file_create(const working_file& file, std::string* why) {
  why->clear();
  if (file.dos.empty()) return nullptr;
  const char* path = file.dos.c_str();
  text_file* f = text_create_new(path, 0600);
  if (f != nullptr || dos_error != DOS_ERR_FILE_EXISTS) return f;
  // A leftover under the name: examined through a descriptor opened without
  // following a link, and removed only when it is the user's own plain file.
  const int fd = dos_open_found(path, false);
  file_trust trust = TRUST_SYMLINK;
  if (fd >= 0) {
    trust = trust_of_fd(fd, true, false);
    dos_close(fd);
  } else if (fd != DOS_REFUSED) {
    return nullptr;
  }
  if (trust != TRUST_OK) {
    *why = trust_reason(trust);
    return nullptr;
  }
  if (dos_delete(path) != 1) return nullptr;
  return text_create_new(path, 0600);
}
