// Record manager frame: the database registry and handle validation, the
// one-time initialisation with its exit handler, the error numbers and their
// messages.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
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

// The last failure: its number, cause and site.
int g_failed_error = ISAM_OK;
int g_failed_cause = ISAM_CAUSE_NONE;
btree_site g_failed_site = {"", 0};

// The cause a host error number tells; none for the others.
int cause_of_errno(int e) {
  switch (e) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return ISAM_CAUSE_FULL;
    case EACCES:
    case EROFS:
    case EPERM: return ISAM_CAUSE_NOT_WRITABLE;
    case EIO: return ISAM_CAUSE_DEVICE;
    default: return ISAM_CAUSE_NONE;
  }
}

// The cause of a failure of the B-tree engine (class cls), host the errno
// of the transfer that failed (0 when none did).
int cause_of_engine(int cls, int host) {
  switch (cls) {
    case BT_CHECKSUM:
    case BT_DAMAGED:
    case BT_INDEX_RANGE:
    case BT_EMPTY_TREE:
    case BT_NO_SUCH_PAIR: return ISAM_CAUSE_DAMAGED;
    case BT_READ:
    case BT_REGISTER:
      // A read that came short (no errno) is a file cut short; a file that
      // is not there or cannot be opened is none of these.
      if (int c = cause_of_errno(host)) return c;
      return poolerr == POOL_IO && dos_error == DOS_ERR_READ_FAULT ? ISAM_CAUSE_DAMAGED : ISAM_CAUSE_NONE;
    case BT_CREATE:
    case BT_NEW_BLOCK:
    case BT_WRITE:
    case BT_RELEASE:
    case BT_FLUSH:
    case BT_CLOSE_FILE: return cause_of_errno(host);
    default: return ISAM_CAUSE_NONE;
  }
}

const char* const g_causes[] = {
    "",
    "ディスクが一杯です",
    "書き込めません",
    "ディスクの読み書きに失敗しました",
    "ファイルが壊れています",
};

}  // namespace

// Increments before returning, so the first stamp is 1 and differs from the 0 of a zeroed struct.
uint64_t isam_new_stamp() { return ++g_stamps; }

void isam_note_failure(int code, int cause, const std::source_location& where) {
  // The host's errno belongs to the transfer that failed just now: taken
  // here, it cannot be blamed for a later failure that made none.
  const int host = dos_host_errno;
  dos_host_errno = 0;
  g_failed_site = {where.file_name(), static_cast<int>(where.line())};
  const bool engine = code == ISAM_CBT || code == ISAM_BLOCK_SIZE || code == ISAM_INDEX_BROKEN;
  if (engine && btree_error != BT_OK && btree_error_site.line != 0) g_failed_site = btree_error_site;
  if (cause == ISAM_CAUSE_UNKNOWN) {
    if (engine && btree_error != BT_OK)
      cause = cause_of_engine(btree_error, host);
    else if (host != 0)  // a transfer failed: of the data file, or of the index file in a commit
      cause = cause_of_errno(host);
    else if (code == ISAM_IO)
      cause = ISAM_CAUSE_DAMAGED;  // no transfer failed: bytes it cannot take
    else
      cause = ISAM_CAUSE_NONE;
  }
  g_failed_error = code;
  g_failed_cause = cause;
}

int isam_fail_again(int code, int cause, btree_site site) {
  isamerr = code;
  g_failed_error = code;
  g_failed_cause = cause;
  g_failed_site = site;
  return -1;
}

btree_site isam_failed_site() { return g_failed_site; }

int isamcause(int code) { return code != ISAM_OK && code == g_failed_error ? g_failed_cause : ISAM_CAUSE_NONE; }

const char* isamcausemsg(int cause) {
  if (cause < 0 || cause >= static_cast<int>(sizeof g_causes / sizeof g_causes[0])) return "";
  return g_causes[cause];
}

std::string isamfailsite() { return btree_site_text(g_failed_site); }

std::string isamcausetext(int code) {
  const int cause = isamcause(code);
  std::string text = isamcausemsg(cause);
  if (cause == ISAM_CAUSE_DAMAGED && !isamfailsite().empty()) text += " (" + isamfailsite() + ")";
  return text;
}

std::string isamfailmsg(int code) {
  std::string text = isamerrmsg(code);
  const std::string cause = isamcausetext(code);
  if (!cause.empty()) text += ' ' + cause;
  return text;
}

bool isam_valid_db(isam_db* db) {
  if (!registry_contains(isam_databases, db)) {
    isamerr = ISAM_BAD_DB;
    return false;
  }
  return true;
}

bool isam_valid_index(isam_db* db, isam_index* ix) {
  // Must come first, since the next check reads db->indexes.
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

// Folds ASCII a-z only; other bytes must match exactly. "ab" and "ABC" differ where 0 meets 'C'.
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
  // The flag outlives isamexit, so a later isaminit does not register the handler again.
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
  // Ends even when closes fail, because isamclose unlinks the head either way.
  while (isam_databases != nullptr) {
    // Each isamclose resets isamerr, so the first failure is kept aside.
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
  std::fputs(isamfailmsg(isamerr).c_str(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}
