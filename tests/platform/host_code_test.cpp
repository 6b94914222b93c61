// Names between the program's Shift-JIS and the host's charset, and real
// host files named in Japanese reached through the drive layer.
#include "platform/host_code.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

struct host_code_test : ::testing::Test {
  void SetUp() override { host_charset_set("UTF-8"); }
  void TearDown() override { host_charset_set(nullptr); }
};

using HostCode = host_code_test;

// Program names and their host forms, both ways, in both host charsets.
TEST_F(HostCode, NamesConvertBothWays) {
  struct {
    const char* charset;
    std::string program;  // Shift-JIS
    std::string host;
  } cases[] = {
      {"UTF-8", "MEMO.DB", "MEMO.DB"},
      {"UTF-8", "メモ.DB", U8(u8"メモ.DB")},
      {"UTF-8", "ﾒﾓ", U8(u8"ﾒﾓ")},           // half-width katakana, one byte each
      {"UTF-8", "表示\\x", U8(u8"表示\\x")},  // 表 ends in 0x5C in Shift-JIS
      {"UTF-8", "①Ⅱ", U8(u8"①Ⅱ")},          // CP932's own characters
      {"EUC-JP", "メモ.DB", "\xA5\xE1\xA5\xE2.DB"},
      {"EUC-JP", "ﾒﾓ", "\x8E\xD2\x8E\xD3"},
  };
  for (const auto& c : cases) {
    host_charset_set(c.charset);
    std::string host, back;
    EXPECT_TRUE(host_name_of(c.program, host)) << c.charset << " " << c.host;
    EXPECT_EQ(host, c.host) << c.charset;
    EXPECT_TRUE(program_name_of(c.host, back)) << c.charset << " " << c.host;
    EXPECT_EQ(back, c.program) << c.charset << " " << c.host;
  }
}

// A host name without a Shift-JIS form comes back with a stand-in per
// character that no host name can be made of again; a program name the
// host's charset cannot spell is refused.
TEST_F(HostCode, NamesWithoutAFormAreMarkedOrRefused) {
  struct {
    const char* charset;
    std::string host;
    std::string program;
  } marked[] = {
      {"UTF-8", U8(u8"😀.DB"), std::string(NAME_STAND_IN) + ".DB"},
      {"UTF-8", U8(u8"aé😀b"), std::string("a") + NAME_STAND_IN + NAME_STAND_IN + "b"},
      {"UTF-8", "caf\xE9.db", std::string("caf") + NAME_STAND_IN + ".db"},  // Latin-1, no UTF-8
      {"EUC-JP", "\xA5\xE1\xFF.DB", std::string("メ") + NAME_STAND_IN + ".DB"},
  };
  for (const auto& c : marked) {
    host_charset_set(c.charset);
    std::string program, host;
    EXPECT_FALSE(program_name_of(c.host, program)) << c.host;
    EXPECT_EQ(program, c.program) << c.host;
    EXPECT_TRUE(name_has_stand_in(program)) << c.host;
    EXPECT_FALSE(host_name_of(program, host)) << c.host;
  }
  host_charset_set("EUC-JP");
  std::string host;
  EXPECT_FALSE(host_name_of("①.DB", host)) << "EUC-JP has no circled digits";
  EXPECT_FALSE(host_name_of("\x82", host)) << "a lone lead byte";
  // A 0x86 0x40 that only looks like the stand-in across a character is no
  // stand-in: 0x82 0x86 is one character, 0x40 the next.
  EXPECT_FALSE(name_has_stand_in("\x82\x86\x40"));
}

struct japanese_drive : host_code_test {
  temp_dir root;
  std::string c;
  void SetUp() override {
    host_code_test::SetUp();
    c = root.at(U8(u8"ドライブ"));  // the drive's own folder is named in Japanese
    ASSERT_EQ(mkdir(c.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((c + U8(u8"/日記")).c_str(), 0755), 0);
    write_host_file(c + U8(u8"/日記/メモ.DB"), "memo");
    write_host_file(c + U8(u8"/日記/ﾒﾓ2.db"), "kana");
    write_host_file(c + U8(u8"/日記/😀.DB"), "emoji");
    write_host_file(c + "/" + "\xE9t\xE9.DB", "latin1");
    const std::string table = "C=" + c;
    ASSERT_EQ(drives_configure(table.c_str()), 1);
  }
  void TearDown() override {
    drives_configure(nullptr);
    host_code_test::TearDown();
  }
  static std::vector<std::string> listing(const char* pattern) {
    std::vector<std::string> out;
    dos_find_record r;
    if (dos_find_first(pattern, 0, r) != 1) return out;
    do out.push_back(r.found.name);
    while (dos_find_next(r) == 1);
    return out;
  }
  static std::string read_all(const char* path) {
    const int fd = dos_open(path, DOS_READ);
    if (fd < 0) return "!" + std::to_string(dos_error);
    char buf[32];
    const long n = dos_read(fd, buf, sizeof buf);
    dos_close(fd);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
};

using HostCodeJapaneseDrive = japanese_drive;

TEST_F(HostCodeJapaneseDrive, FilesDirectoriesAndSearchesUseTheHostsNames) {
  ASSERT_EQ(dos_chdir("C:\\日記"), 1);
  EXPECT_EQ(dos_getcwd(), "\\日記");
  EXPECT_EQ(read_all("メモ.DB"), "memo");
  EXPECT_EQ(read_all("C:\\日記\\ﾒﾓ2.DB"), "kana") << "ASCII letters match without case";
  const std::vector<std::string> want = {NAME_STAND_IN + std::string("t") + NAME_STAND_IN + ".DB"};
  EXPECT_EQ(listing("C:\\*.DB"), want) << "Latin-1 bytes are no UTF-8: one stand-in each";
  const std::vector<std::string> names = listing("*.DB");
  // In Shift-JIS order: メ (0x83) before the stand-in (0x86) before ﾒ (0xD2).
  const std::vector<std::string> all = {"メモ.DB", NAME_STAND_IN + std::string(".DB"), "ﾒﾓ2.db"};
  EXPECT_EQ(names, all);
  // The stand-in reaches no file, and says why.
  EXPECT_EQ(read_all(all[1].c_str()), "!" + std::to_string(DOS_ERR_NAME_NO_HOST_FORM));
  EXPECT_EQ(dos_file_exists(all[1].c_str()), false);
  // A new file gets its name in the host's charset.
  const int fd = dos_create("新規.DB");
  ASSERT_GE(fd, 0);
  dos_close(fd);
  struct stat st;
  EXPECT_EQ(stat((c + U8(u8"/日記/新規.DB")).c_str(), &st), 0);
  EXPECT_EQ(dos_delete("新規.DB"), 1);
  EXPECT_NE(stat((c + U8(u8"/日記/新規.DB")).c_str(), &st), 0);
  // The DOS path of a host folder below the Japanese drive root.
  EXPECT_EQ(dos_from_host(c + U8(u8"/日記")), "C:\\日記");
}

// The C and POSIX locales mean UTF-8 (the EUC-JP locale is tried end to
// end, where the program runs in it).
TEST_F(HostCode, TheCLocaleMeansUtf8) {
  const char* old_all = std::getenv("LC_ALL");
  const std::string saved_all = old_all != nullptr ? old_all : "";
  for (const char* locale : {"C", "POSIX"}) {
    setenv("LC_ALL", locale, 1);
    host_charset_set(nullptr);
    EXPECT_EQ(host_charset(), "UTF-8") << locale;
    EXPECT_TRUE(host_charset_utf8()) << locale;
  }
  if (old_all != nullptr) setenv("LC_ALL", saved_all.c_str(), 1);
  else unsetenv("LC_ALL");
  host_charset_set(nullptr);
}

}  // namespace
