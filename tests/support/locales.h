// A non-UTF-8 Japanese locale for tests: ja_JP.eucjp, built with localedef
// into a temporary folder once per process when the system has not got it.
// Use it with LOCPATH=<folder> and LC_ALL=ja_JP.eucjp.
#pragma once

#include <string>

constexpr const char EUCJP_LOCALE[] = "ja_JP.eucjp";

// The folder to put in LOCPATH, or "" when the locale cannot be built here
// (no localedef, no locale sources); tests then skip and say so.
std::string eucjp_locpath();
