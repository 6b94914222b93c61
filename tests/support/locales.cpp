// The ja_JP.eucjp locale for tests, built once per process with localedef
// into a temporary folder (see locales.h).
#include "support/locales.h"

#include <cstdlib>
#include <memory>

#include "support/temp_dir.h"

std::string eucjp_locpath() {
  static std::unique_ptr<temp_dir> dir;
  static bool tried = false;
  static bool built = false;
  if (!tried) {
    tried = true;
    dir = std::make_unique<temp_dir>();
    const std::string command = "localedef -i ja_JP -f EUC-JP '" + dir->at(EUCJP_LOCALE) + "' >/dev/null 2>&1";
    built = std::system(command.c_str()) == 0;
  }
  return built ? dir->path : "";
}
