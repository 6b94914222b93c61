// Record manager frame: the database registry and handle validation, the
// one-time initialisation with its exit handler, the error numbers and their
// messages.
#include <cstdio>
#include <cstdlib>

#include "storage/isam/isam_internal.h"
#include "storage/registry.h"

int isamerr = 0;
int isam_in_use = 0;
int isam_in_use_pid = 0;
int isam_name_taken = 0;
int isam_file_refused = 0;
isam_db* isam_databases = nullptr;
uint8_t* isam_key = nullptr;
int isam_key_size = 0;
int isam_key_length = 0;

namespace {

bool g_exit_registered = false;
uint64_t g_stamps = 0;

const char* const g_messages[] = {
    "正常(No error)",
    "db 不適",
    "index 不適",
    "ﾃﾞｰﾀﾍﾞｰｽの動作不良",
    "ｶﾚﾝﾄﾚｺｰﾄﾞがない",
    "ﾒﾓﾘｰ不足",
    "このｲﾝﾃﾞｯｸｽの使用不許可",
    "読込み,書込みｴﾗｰ",
    "未登録ｲﾝﾃﾞｯｸｽ名",
    "cbtﾚﾍﾞﾙｴﾗｰ",
    "ﾌｧｲﾙが見つからない",
    "ｷｰｻｲｽﾞの超過",
    "たぶんIsamｲﾝﾃﾞｯｸｽの故障",
    "ｲﾝﾃﾞｯｸｽの登録数超過",
    "ﾏｰｸのﾚｺｰﾄﾞなし",
    "ﾃﾞｰﾀﾍﾞｰｽ名変更失敗",
    "該当ﾌｧｲﾙ名不可",
    "同ｲﾝﾃﾞｯｸｽ名がすでに存在",
    "指定ﾌｨｰﾙﾄﾞ名が存在しない",
    "同名ﾃﾞｰﾀﾍﾞｰｽのｺﾋﾟｰは不可",
    "ﾊﾞｯﾌｧｰﾌﾟｰﾙ用のﾌﾞﾛｯｸｻｲｽﾞが超過",
    "ｲﾝﾃﾞｯｸｽ･ﾌｧｲﾙに上書き失敗",
    "isaminitがすでに呼ばれている",
    "ｷｰになりえないﾌｨｰﾙﾄﾞが出現",
};

void exit_handler() { isamexit(); }

}  // namespace

uint64_t isam_new_stamp() { return ++g_stamps; }

bool isam_valid_db(isam_db* db) {
  if (!registry_contains(isam_databases, db)) {
    isamerr = ISAM_BAD_DB;
    return false;
  }
  return true;
}

bool isam_valid_index(isam_db* db, isam_index* ix) {
  if (!isam_valid_db(db)) return false;
  if (!registry_contains(db->indexes, ix)) {
    isamerr = ISAM_BAD_INDEX;
    return false;
  }
  return true;
}

bool isam_open_db(const isam_db* db) { return registry_contains(isam_databases, db); }

bool isam_open_index(const isam_db* db, const isam_index* ix) {
  if (ix == nullptr || !isam_open_db(ix->owner) || (db != nullptr && ix->owner != db)) return false;
  return registry_contains(ix->owner->indexes, ix);
}

bool isam_iequal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

int isaminit(int buffers, int block_size) {
  isamerr = ISAM_OK;
  if (cbtblocksize() != 0) return isam_fail(ISAM_INIT_TWICE);
  if (!g_exit_registered) {
    std::atexit(exit_handler);
    g_exit_registered = true;
  }
  if (cbtinit(buffers, block_size) < 0) return isam_fail(ISAM_CBT);
  isamerr = ISAM_OK;
  return 1;
}

int isam_ensure_init() {
  if (cbtblocksize() != 0) return 1;
  return isaminit(ISAM_DEFAULT_BUFFERS, 512);
}

void isamexit() {
  int first = ISAM_OK;
  while (isam_databases != nullptr) {
    if (isamclose(isam_databases) < 0 && first == ISAM_OK) first = isamerr;
  }
  if (cbtblocksize() != 0 && cbtexit() < 0 && first == ISAM_OK) first = ISAM_CBT;
  std::free(isam_key);
  isam_key = nullptr;
  isam_key_size = 0;
  isam_key_length = 0;
  isamerr = first;
}

const char* isamerrmsg(int code) {
  if (code < 0 || code >= static_cast<int>(sizeof g_messages / sizeof g_messages[0])) return "未定義ｴﾗｰｺｰﾄﾞ";
  return g_messages[code];
}

void isamperror() {
  std::fputs(isamerrmsg(isamerr), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}
