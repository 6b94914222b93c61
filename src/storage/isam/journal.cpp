// Units and the rollback journal: every change to a database is made whole
// or not at all.
//
// A unit is what lies between isam_unit_begin and the matching
// isam_unit_end; units nest and the outermost end commits. While a unit is
// open the database's two files hold their writes in memory (dos_hold): the
// algorithms read back what they wrote, and nothing reaches the files. At
// the end of the outermost unit the index blocks are flushed into the held
// writes too (flush_indexes), and the unit is committed (commit):
//   1. the old contents of every byte range the unit overwrites, the two
//      files' old and new lengths and a check value of each range's new
//      contents go to the journal (NAME.JNL beside the data file) in one
//      write, its first 8 bytes zero, then a second write gives it its
//      magic; it is forced to disk when units are forced;
//   2. the held writes go to the files, forced to disk when units are forced;
//   3. the journal is left as it is until the next write that reaches either
//      file outside a commit (a write guard, dos_set_write_guard): that write
//      first clears the journal's first bytes, making it void. The next
//      unit's journal replaces it without that; a journal of a unit that
//      arrived whole is harmless while the files are as the unit left them.
// A range rewritten with the bytes it holds is left out of the journal; it
// is written only to give an otherwise unchanged file its new time. A unit
// that changes nothing writes no journal.
//
// The journal's format (version 3), integers little-endian:
//   offset  size  field          meaning
//   0       8     magic          "JEVJNL03" (MAGIC); void while all zero, or
//                                a mix of zeros and the magic's bytes (the
//                                void mark or the magic torn in writing)
//   8       8     data device    of the data file it was made for (IDS_AT)
//   16      8     data inode     of the data file
//   24      8     index device   of the index file (0 and inode 0: none)
//   32      8     index inode    of the index file
//   40      4     R              the range count (COUNT_AT)
//   44      8     data old       data file's length before the unit
//                                (LENGTHS_AT; -1: the unit left it alone)
//   52      8     data new       its length after the unit (-1 likewise)
//   60      8     index old      index file's length before the unit
//   68      8     index new      its length after the unit
//   76            R ranges       (HEADER_SIZE), each RANGE_HEAD (25) + O:
//     +0    1     file           0 data, 1 index
//     +1    8     offset         where the range starts in that file
//     +9    4     O              old length: the part of the range inside
//                                the file's old length
//     +13   4     new length     the range's length as the unit wrote it
//     +17   8     new check      check value of the range's new bytes
//     +25   O     old bytes      what the range overwrote
//   then    8     check          check value of everything before it, the
//                                magic included
// Bytes after the check (of a longer journal written before) mean nothing.
// A file's new length is its old length or the end of its last range,
// whichever is further. Version 2 ("JEVJNL02", OLD_MAGIC) had no
// identities: such a journal was made for no files this program can tell.
// The check value: check_run below.
//
// Invariants, and where the code keeps them:
//   J1  No byte of a unit reaches either file before its journal is on the
//       file whole, with its magic, and, when units are forced, forced (its
//       folder too, the first time). (commit)
//   J2  A journal goes out with its first 8 bytes zero and gets its magic in
//       a second write: a write cut short leaves a void journal, never one
//       that looks like a unit's. (commit; the void test in examine)
//   J3  A journal with its magic is applied only whole: its trailing check
//       value covers every byte before it, so a cut or a flipped bit that
//       keeps the magic makes it damaged. (decode)
//   J4  The ranges hold exactly the old bytes of each range inside its
//       file's old length: putting them back, last range first, and cutting
//       each file to its old length gives the files before the unit.
//       (commit's old_part, put_back; checked on reading by within_files)
//   J5  A journal is applied only to the files it was made for: the device
//       and inode of both, recorded at the open; any other is foreign (a
//       copy, another database's, version 2). (isam_journal_start, examine)
//   J6  Nothing is allocated or read for a count or a length the journal's
//       own size does not hold, and a rollback never makes a file longer
//       than it is plus the journal's old bytes. (decode, within_files;
//       unit_arrived reads in pieces)
//   J7  A journal is read only as the user's own plain file with one name,
//       opened without following a link or waiting on a FIFO.
//       (isam_recover: dos_open_examined, trouble_of)
//   J8  A journal left valid after a commit is voided before the first
//       write outside a commit reaches either file. (guard_files,
//       void_before_write)
//   J9  When units are forced, a void mark is forced before any later write
//       reaches the files, and a unit put back has its files forced before
//       its journal is voided. (void_journal, roll_back)
//   J10 A run forced only at its end voids and forces the journal before it
//       forces the files, so that no older image of the journal, written
//       back during the run, is taken for a torn unit. (isam_force_files)
//   J11 At an open that may write, a valid journal is dealt with before
//       anything else reads the files: removed when its unit arrived, else
//       the files put back and forced, then it is removed. (isam_recover,
//       unit_arrived)
//   J12 A journal that fails J3, J5, J6 or J7, or cannot be read, is kept
//       and nothing of it applied: a writer's open fails (ISAM_DB_OPEN), a
//       reader's goes on, and isamjournalmessage says why. (refuse)
//   J13 A unit that cannot be put back leaves its journal valid (pending):
//       the database refuses further units and its close keeps the journal
//       for the next open to put back. (roll_back, isam_unit_begin,
//       isam_journal_end)
//   J14 The journal is made new (dos_create_new: never a name someone put
//       there) with the data file's mode from its first moment.
//       (isam_journal_start)
//
// The states of a unit, as the disk holds them:
//   none           no unit open: the journal void, or the last unit's, whose
//                  writes all reached the files (J8 guards it)
//   held           a unit open: its writes in memory, files and journal as
//                  in none
//   journal written  the unit's journal valid on the file, none of its
//                  writes in the files yet (J1)
//   files written  every write of the unit in the files (forced, when units
//                  are forced): the journal still valid, its unit arrived
//   void           the journal's first bytes zero, or no journal at all
// Units are forced for jev's single changes, jevdb --sync and every unit
// after isamforce(db, 1); the order is then: the journal's image (void), its
// magic, the journal's force (and once its folder's); the unit's writes to
// both files; the force of each. Which crash leaves which state, and what
// the next open does:
//   crash at                      kill              power loss (forced units)
//   none, held, void              as left: kept     as left: kept
//   the journal's first write     void: kept        void, the last unit's
//   (before its magic)                              (arrived: kept), or
//                                                   damaged (the last unit's
//                                                   magic before pages of the
//                                                   new image): refused,
//                                                   files sound
//   journal written, before its   whole: put back   void, the last unit's
//   force                         (bytes already    (arrived: kept), damaged:
//                                 there)            refused, files sound;
//                                                   whole: put back
//   files being written           put back          put back
//   files written, before their   arrived: kept     put back, or arrived: kept
//   forces
//   after the files' forces       arrived: kept     arrived: kept
// "kept": the files stay as they are and a void or arrived journal is
// removed; "put back": the files are made byte for byte what they were
// before the unit, then the journal is removed; "refused": J12. A kill keeps
// the cache, so it leaves every completed unit whatever the mode.
//
// A run forced only at its end (isamforce(db, 0), units, isamforce(db, 1):
// jev's imports, Ctrl+U, Shift+Del, jevdb without --sync) writes each unit
// as above without any force, then isam_force_files voids the journal and
// forces it, then forces both files. Until the files' forces return, a
// power loss may leave any mix of the run's writes on the disk (the run may
// be lost or the files damaged); from then on it holds the finished run and
// a void journal.
//
// A unit that fails on the way is rolled back at once (roll_back): the files
// are put back from the old contents, as far as anything reached them, the
// buffer pool forgets the index file's blocks, the in-memory header, cursors
// and index states are those of the unit's start, and an index made inside
// the unit is forgotten. When even that fails, J13.
//
// A reader (isamopenread) holds its own writes (a flush at close) in memory
// and drops them. It applies a journal (J11) only when it can take the
// write lock for the moment (a data file it may write, nobody else has it
// open: apply); otherwise it reads the files as they are, after the same
// checks (J12 names a journal it may not use).
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_id.h"
#include "platform/file_trust.h"
#include "platform/files.h"
#include "platform/glyphs.h"
#include "storage/btree/btree_internal.h"
#include "storage/isam/isam_internal.h"
#include "storage/pool/pool.h"
#include "storage/registry.h"
#ifdef JEV_CHECK_UNITS
#include "storage/verify/unit_check.h"
#endif

int isam_rolled_back = 0;
int isam_journal_problem = ISAM_JOURNAL_SOUND;

namespace {

// What is kept of the index file's blocks in memory (dos_remember_blocks).
constexpr size_t INDEX_KNOWN_MAX = 64u << 20;

const char MAGIC[8] = {'J', 'E', 'V', 'J', 'N', 'L', '0', '3'};
const char OLD_MAGIC[8] = {'J', 'E', 'V', 'J', 'N', 'L', '0', '2'};
constexpr size_t IDS_AT = 8;     // four identity words
constexpr size_t COUNT_AT = 40;
constexpr size_t LENGTHS_AT = 44;
constexpr size_t HEADER_SIZE = LENGTHS_AT + 4 * 8;
constexpr size_t RANGE_HEAD = 1 + 8 + 4 + 4 + 8;
static_assert(HEADER_SIZE == 76 && RANGE_HEAD == 25, "the offsets of the format table above");

struct saved_handle {
  btree_handle* handle;
  position current;
  position saved[3];
  int32_t walk_steps;
  int8_t walk_direction;
};

// One range a unit changes: views into the held writes and into the
// journal image that holds the old bytes.
struct change {
  int file;
  int64_t offset;
  std::string_view fresh;  // the new bytes
  std::string_view old;    // the old bytes of the part inside the old length
};

struct saved_index {
  isam_index* index;
  int16_t state;
  int32_t current;
};

}  // namespace

struct isam_journal {
  int fd = -1;             // the journal file, open as long as the database
  std::string path;
  int depth = 0;           // units open, nested
  bool failed = false;     // an operation of the open unit failed
  int failed_code = 0;     // its isamerr
  int failed_cause = 0;    // and that failure's cause and site, told again at the unit's end
  btree_site failed_site = {"", 0};
  bool pending = false;    // a unit could not be put back: the journal holds it
  bool forced = false;     // units are forced to disk
  bool folder_forced = false;
  // Something went to the journal since it was last forced: the disk may
  // hold an older image of it (see isam_force_files).
  bool unforced = false;
  // The state at the outermost unit's start.
  index_file header{};
  std::vector<saved_handle> handles;
  std::vector<saved_index> indexes;
  int guarded[2] = {-1, -1};  // the files whose next write voids the journal first
  uint64_t ids[4] = {};       // device and inode of the data and the index file
  // The commit's journal image and its ranges, kept for their memory.
  std::string image;
  std::vector<change> changes, same;
#ifdef JEV_CHECK_UNITS
  bool sound_at_start = false;  // the database checked sound at the unit's start
#endif
};

namespace {

// The check value of a byte range: eight bytes (little-endian) a step, each
// step a multiply and a shift, the last bytes one by one; it tells a torn or
// foreign range from the one written, and costs a small part of a commit even
// for units of many blocks. check_run takes the bytes in pieces (each but
// the last a multiple of 8 long), check_end gives the value.
constexpr uint64_t CHECK_START = 1469598103934665603ull;

uint64_t check_run(const void* data, size_t n, uint64_t h) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;  // the eight bytes as a little-endian number
    std::memcpy(&w, p + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  for (; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

uint64_t check_end(uint64_t h) { return h ^ (h >> 32); }

uint64_t check_value(const void* data, size_t n) { return check_end(check_run(data, n, CHECK_START)); }

void put(std::string& out, uint64_t v, int bytes) {
  char b[8];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<char>(v >> (8 * i));
  out.append(b, static_cast<size_t>(bytes));
}

void put_at(std::string& out, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

uint64_t get(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
  return v;
}

index_file* index_of(isam_db* db) { return db->directory != nullptr ? db->directory->file : nullptr; }

int index_fd(isam_db* db) {
  index_file* f = index_of(db);
  return f != nullptr && f->pfile != nullptr ? f->pfile->file : -1;
}

// A parsed journal.
struct journal_image {
  uint64_t ids[4] = {};
  int64_t old_length[2] = {-1, -1};
  int64_t new_length[2] = {-1, -1};
  std::vector<change> changes;  // fresh empty, old a view into the journal read; its check value and length below
  std::vector<uint64_t> fresh_check;
  std::vector<uint32_t> fresh_length;
};

// Reads a whole journal of version 3 (magic checked before): false for one
// that is torn or changed. Every count and length is held against the bytes
// that are there before anything is reserved or taken.
bool decode(std::string_view in, journal_image& j) {
  if (in.size() < HEADER_SIZE + 8) return false;
  for (size_t i = 0; i < 4; ++i) j.ids[i] = get(in, IDS_AT + 8 * i, 8);
  const auto count = static_cast<size_t>(get(in, COUNT_AT, 4));
  for (int f = 0; f < 2; ++f) {
    j.old_length[f] = static_cast<int64_t>(get(in, LENGTHS_AT + 16 * static_cast<size_t>(f), 8));
    j.new_length[f] = static_cast<int64_t>(get(in, LENGTHS_AT + 8 + 16 * static_cast<size_t>(f), 8));
  }
  if (count > (in.size() - HEADER_SIZE - 8) / RANGE_HEAD) return false;
  j.changes.reserve(count);
  j.fresh_length.reserve(count);
  j.fresh_check.reserve(count);
  size_t at = HEADER_SIZE;
  for (size_t i = 0; i < count; ++i) {
    if (RANGE_HEAD > in.size() - at) return false;
    change c;
    c.file = static_cast<int>(get(in, at, 1));
    c.offset = static_cast<int64_t>(get(in, at + 1, 8));
    const auto old_size = static_cast<size_t>(get(in, at + 9, 4));
    j.fresh_length.push_back(static_cast<uint32_t>(get(in, at + 13, 4)));
    j.fresh_check.push_back(get(in, at + 17, 8));
    at += RANGE_HEAD;
    if (c.file < 0 || c.file > 1 || c.offset < 0 || old_size > in.size() - at) return false;
    c.old = in.substr(at, old_size);
    at += old_size;
    j.changes.push_back(std::move(c));
  }
  if (8 > in.size() - at) return false;
  return get(in, at, 8) == check_value(in.data(), at);
}

// Whether a journal's lengths and ranges fit the files it was made for, now
// length_now bytes long (-1 for a file not examined): each file named is
// both an old and a new length or neither; a range's old bytes are exactly
// its part inside the old length; the new length is where the unit left the
// file; and putting the old bytes back and cutting the file to its old
// length never makes it longer than it is plus those old bytes.
bool within_files(const journal_image& j, const int64_t length_now[2]) {
  int64_t end[2] = {j.old_length[0], j.old_length[1]};
  uint64_t old_bytes[2] = {0, 0};
  for (int f = 0; f < 2; ++f)
    if ((j.old_length[f] < 0 || j.new_length[f] < 0) && (j.old_length[f] != -1 || j.new_length[f] != -1)) return false;
  for (size_t i = 0; i < j.changes.size(); ++i) {
    const change& c = j.changes[i];
    const int64_t old_length = j.old_length[c.file];
    const int64_t length = j.fresh_length[i];
    if (old_length < 0 || c.offset > INT64_MAX - length) return false;
    const int64_t inside = c.offset < old_length ? std::min(length, old_length - c.offset) : 0;
    if (static_cast<int64_t>(c.old.size()) != inside) return false;
    end[c.file] = std::max(end[c.file], c.offset + length);
    old_bytes[c.file] += c.old.size();
  }
  for (int f = 0; f < 2; ++f) {
    if (j.old_length[f] < 0) continue;
    if (length_now[f] < 0 || j.new_length[f] != end[f]) return false;
    if (static_cast<uint64_t>(j.old_length[f]) > static_cast<uint64_t>(length_now[f]) + old_bytes[f]) return false;
  }
  return true;
}

// Puts the files back from a journal: old bytes last range first, lengths
// cut back. 1 or -1.
int put_back(const int fds[2], const int64_t old_length[2], const int64_t new_length[2],
             const std::vector<change>& changes) {
  int result = 1;
  for (auto c = changes.rbegin(); c != changes.rend(); ++c)
    if (!c->old.empty() && dos_pwrite_exact(fds[c->file], c->offset, c->old.data(), c->old.size()) < 0) result = -1;
  for (int f = 0; f < 2; ++f)
    if (fds[f] >= 0 && old_length[f] >= 0 && new_length[f] != old_length[f] &&
        dos_truncate(fds[f], old_length[f]) < 0)
      result = -1;
  return result;
}

// Whether the files already hold everything a journal's unit wrote. The
// ranges are read in pieces: a range costs no more memory than a piece.
bool unit_arrived(const int fds[2], const journal_image& j) {
  for (int f = 0; f < 2; ++f)
    if (j.new_length[f] >= 0 && (fds[f] < 0 || dos_file_length(fds[f]) != j.new_length[f])) return false;
  constexpr size_t PIECE = 64u << 10;  // a multiple of the check value's step
  std::string piece;
  for (size_t i = 0; i < j.changes.size(); ++i) {
    const change& c = j.changes[i];
    if (fds[c.file] < 0) return false;
    uint64_t h = CHECK_START;
    for (size_t done = 0; done < j.fresh_length[i];) {
      const size_t n = std::min<size_t>(PIECE, j.fresh_length[i] - done);
      piece.resize(n);
      if (dos_pread_exact(fds[c.file], c.offset + static_cast<int64_t>(done), piece.data(), n) < 0) return false;
      h = check_run(piece.data(), n, h);
      done += n;
    }
    if (check_end(h) != j.fresh_check[i]) return false;
  }
  return true;
}

const char VOID_MARK[8] = {};

void unguard_files(isam_journal* j) {
  for (int& fd : j->guarded) {
    if (fd >= 0) dos_clear_write_guard(fd);
    fd = -1;
  }
}

// Voids the journal: true when that reached the file. When units are forced
// the void mark is forced too: a later change to the files must never reach
// the disk before it, or an open after a power loss would find a valid
// journal, take the later change for a torn unit and put the unit back.
bool void_journal(isam_journal* j) {
  unguard_files(j);
  if (dos_pwrite_exact(j->fd, 0, VOID_MARK, sizeof VOID_MARK) < 0) return false;
  j->unforced = !j->forced;
  return !j->forced || dos_data_sync(j->fd) == 1;
}

// The write guard: voids the journal before a write outside a commit. When
// that fails, the write fails and the guard stays for the next one.
bool void_before_write(void* journal) {
  auto* j = static_cast<isam_journal*>(journal);
  const int fds[2] = {j->guarded[0], j->guarded[1]};
  if (void_journal(j)) return true;
  for (int f = 0; f < 2; ++f) {
    j->guarded[f] = fds[f];
    if (fds[f] >= 0) dos_set_write_guard(fds[f], void_before_write, j);
  }
  return false;
}

// A journal that may still be valid on the disk (its unit arrived whole, or
// it was written for a unit that then failed before any of its writes) is
// harmless while the files stay as they are: an open after a crash finds
// the unit arrived, or puts back bytes that are already there. It is voided
// before the first write that reaches either file outside a unit's commit,
// so that no later change can ever be taken for a part of its unit; the
// next unit's journal simply replaces it. This saves a write a unit.
void guard_files(isam_db* db) {
  isam_journal* j = db->journal;
  const int fds[2] = {db->data_file, index_fd(db)};
  for (int f = 0; f < 2; ++f) {
    j->guarded[f] = fds[f];
    if (fds[f] >= 0) dos_set_write_guard(fds[f], void_before_write, j);
  }
}

// The state every failure goes back to.
void remember_start(isam_db* db) {
  isam_journal* j = db->journal;
  j->handles.clear();
  j->indexes.clear();
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) j->indexes.push_back({ix, ix->state, ix->current});
  index_file* f = index_of(db);
  if (f == nullptr) return;
  j->header = *f;
  for (btree_handle* h = btree_handles; h != nullptr; h = h->next)
    if (h->file == f)
      j->handles.push_back({h, h->current, {h->saved[0], h->saved[1], h->saved[2]}, h->walk_steps, h->walk_direction});
}

// An index made inside the unit (its directory entry and keys are gone with
// the unit) leaves the database's index list, and its handle goes without a
// write.
void forget_new_indexes(isam_db* db) {
  isam_journal* j = db->journal;
  for (isam_index* ix = db->indexes; ix != nullptr;) {
    isam_index* next = ix->next;
    if (std::none_of(j->indexes.begin(), j->indexes.end(), [ix](const saved_index& s) { return s.index == ix; })) {
      registry_unlink(db->indexes, ix);
      --db->index_count;
      if (ix->handle != nullptr) btree_forget_handle(ix->handle);
      isam_free_index(ix);
    }
    ix = next;
  }
}

void restore_start(isam_db* db) {
  isam_journal* j = db->journal;
  for (const saved_index& s : j->indexes) {
    s.index->state = s.state;
    s.index->current = s.current;
  }
  index_file* f = index_of(db);
  if (f == nullptr) return;
  pool_discard_file(f->pfile);
  forget_new_indexes(db);
  f->root = j->header.root;
  f->last_block = j->header.last_block;
  f->first_leaf = j->header.first_leaf;
  f->last_leaf = j->header.last_leaf;
  f->free_head = j->header.free_head;
  f->height = j->header.height;
  for (const saved_handle& s : j->handles) {
    s.handle->current = s.current;
    for (int i = 0; i < 3; ++i) s.handle->saved[i] = s.saved[i];
    s.handle->walk_steps = s.walk_steps;
    s.handle->walk_direction = s.walk_direction;
  }
}

void unhold(isam_db* db) {
  dos_unhold(db->data_file);
  if (index_fd(db) >= 0) dos_unhold(index_fd(db));
}

// The unit failed before or while its writes went out: files put back as far
// as anything reached them, memory back to the unit's start.
int roll_back(isam_db* db, const int fds[2], const int64_t old_length[2], const int64_t new_length[2],
              const std::vector<change>& changes, bool written, int code) {
  isam_journal* j = db->journal;
  unhold(db);
  if (written) {
    // When units are forced, the files put back are forced before the void
    // mark: the disk must never hold the void journal beside a part of the
    // unit's writes. If even voiding fails, the guard tries again before the
    // next write.
    bool back = put_back(fds, old_length, new_length, changes) == 1;
    for (int f = 0; f < 2 && back && j->forced; ++f)
      back = old_length[f] < 0 || dos_data_sync(fds[f]) == 1;
    if (!back) j->pending = true;
    else if (!void_journal(j)) guard_files(db);
  }
  restore_start(db);
  return isam_fail(code);
}

int flush_indexes(isam_db* db) {
  int result = 1;
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next)
    if (ix->handle != nullptr && cbtflush(ix->handle) < 0) result = isam_fail(ISAM_CBT);
  return result;
}

int commit(isam_db* db) {
  isam_journal* j = db->journal;
  const int fds[2] = {db->data_file, index_fd(db)};
  int64_t old_length[2] = {-1, -1}, new_length[2] = {-1, -1};
  // The image is built in one buffer kept from unit to unit, sized first so
  // that it never moves: the old bytes are read straight into it, and the
  // changes point at them there.
  // The part of a range inside its file's old length: what it overwrites.
  const auto old_part = [&](int f, int64_t offset, const std::string& bytes) -> size_t {
    return offset < old_length[f] ? std::min<size_t>(bytes.size(), static_cast<size_t>(old_length[f] - offset)) : 0;
  };
  size_t size = HEADER_SIZE + 8;
  for (int f = 0; f < 2; ++f) {
    if (fds[f] < 0 || !dos_holding(fds[f])) continue;
    old_length[f] = dos_held_base(fds[f]);
    new_length[f] = dos_file_length(fds[f]);
    for (const auto& [offset, bytes] : dos_held(fds[f])) size += RANGE_HEAD + old_part(f, offset, bytes);
  }
  std::string& image = j->image;
  image.clear();
  image.reserve(size);
  image.append(MAGIC, sizeof MAGIC);
  for (uint64_t id : j->ids) put(image, id, 8);
  put(image, 0, 4);  // the range count, set below
  for (int f = 0; f < 2; ++f) {
    put(image, static_cast<uint64_t>(old_length[f]), 8);
    put(image, static_cast<uint64_t>(new_length[f]), 8);
  }
  std::vector<change>& changes = j->changes;
  std::vector<change>& same = j->same;
  changes.clear();
  same.clear();
  for (int f = 0; f < 2; ++f) {
    if (old_length[f] < 0) continue;
    for (const auto& [offset, bytes] : dos_held(fds[f])) {
      const size_t head = image.size();
      const size_t old_size = old_part(f, offset, bytes);
      image.resize(head + RANGE_HEAD + old_size);
      char* old = image.data() + head + RANGE_HEAD;
      if (old_size > 0 && dos_pread_exact(fds[f], offset, old, old_size) < 0)
        return roll_back(db, fds, old_length, new_length, changes, false, f == 0 ? ISAM_IO : ISAM_CBT);
      // A range rewritten as it was needs no old contents in the journal;
      // it is written only to give an otherwise unchanged file its new time.
      if (old_size == bytes.size() && std::memcmp(old, bytes.data(), old_size) == 0) {
        image.resize(head);
        same.push_back({f, offset, bytes, {}});
        continue;
      }
      put_at(image, head, static_cast<uint64_t>(f), 1);
      put_at(image, head + 1, static_cast<uint64_t>(offset), 8);
      put_at(image, head + 9, old_size, 4);
      put_at(image, head + 13, bytes.size(), 4);
      put_at(image, head + 17, check_value(bytes.data(), bytes.size()), 8);
      changes.push_back({f, offset, bytes, std::string_view(old, old_size)});
    }
  }
  // A file the unit really changes gets its new time from those writes; its
  // ranges rewritten as they were are left out.
  bool changed[2] = {old_length[0] != new_length[0], old_length[1] != new_length[1]};
  for (const change& c : changes) changed[c.file] = true;
  for (const change& c : same)
    if (!changed[c.file] && dos_pwrite_exact(fds[c.file], c.offset, c.fresh.data(), c.fresh.size()) < 0)
      return roll_back(db, fds, old_length, new_length, changes, false, c.file == 0 ? ISAM_IO : ISAM_CBT);
  if (changes.empty() && old_length[0] == new_length[0] && old_length[1] == new_length[1]) {
    unhold(db);
    return 1;
  }
  put_at(image, COUNT_AT, changes.size(), 4);
  put(image, check_value(image.data(), image.size()), 8);
  // From here the journal may be valid: should the unit fail before its
  // writes, the next write outside a unit voids it first.
  guard_files(db);
  // The image goes out void and is then given its magic: a write cut short
  // (a kill in the middle of it) leaves a void journal, never one that looks
  // like a unit's and is not whole.
  std::memcpy(image.data(), VOID_MARK, sizeof VOID_MARK);
  if (dos_pwrite_exact(j->fd, 0, image.data(), image.size()) < 0 || dos_pwrite_exact(j->fd, 0, MAGIC, sizeof MAGIC) < 0 ||
      (j->forced && ((!j->folder_forced && dos_sync_folder_of(j->path.c_str()) < 0) || dos_data_sync(j->fd) < 0)))
    return roll_back(db, fds, old_length, new_length, changes, false, ISAM_IO);
  j->folder_forced = j->folder_forced || j->forced;
  j->unforced = !j->forced;
  unguard_files(j);  // the unit's own writes
  for (const change& c : changes)
    if (dos_pwrite_exact(fds[c.file], c.offset, c.fresh.data(), c.fresh.size()) < 0)
      return roll_back(db, fds, old_length, new_length, changes, true, c.file == 0 ? ISAM_IO : ISAM_CBT);
  if (j->forced)
    for (int f = 0; f < 2; ++f)
      if (old_length[f] >= 0 && dos_data_sync(fds[f]) < 0)
        return roll_back(db, fds, old_length, new_length, changes, true, f == 0 ? ISAM_IO : ISAM_CBT);
  guard_files(db);  // instead of voiding the journal now
  unhold(db);
  return 1;
}

// The data file's name with another extension: its journal, its index file.
std::string sibling_name(const std::string& data_name, const char* extension) {
  extension = isam_family_extension(data_name, extension);
  std::string name = data_name;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.find_first_of("\\/", dot) == std::string::npos) name.resize(dot);
  return name + extension;
}

// The journal lies beside the data file itself: a data file reached through
// a symbolic link (of the file or of a folder on the way) has its journal
// beside the file the link leads to, so that every name of the database
// finds the same journal. A file outside every drive keeps the name given.
std::string journal_name(const std::string& data_name) {
  std::string host;
  if (dos_resolve(data_name.c_str(), host) >= 0) {
    if (char* real = ::realpath(host.c_str(), nullptr)) {
      const std::string dos = dos_from_host(real);
      std::free(real);
      if (!dos.empty()) return sibling_name(dos, ".JNL");
    }
  }
  return sibling_name(data_name, ".JNL");
}

}  // namespace

uint64_t isam_journal_check(const void* data, size_t n) { return check_value(data, n); }

namespace {

// What a journal's attributes (of the name itself, a link not followed) say
// of it: another user's (whatever kind of file), or not one of the
// database's own (a link, a FIFO, a device, a file with a second name).
int trouble_of(const struct stat& st) {
  if (st.st_uid != dos_user()) return ISAM_JOURNAL_OTHER_OWNER;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return ISAM_JOURNAL_FOREIGN;
  return ISAM_JOURNAL_SOUND;
}

void put_id(uint64_t* ids, const host_file_id& id) {
  ids[0] = id.valid ? static_cast<uint64_t>(id.dev) : 0;
  ids[1] = id.valid ? static_cast<uint64_t>(id.ino) : 0;
}

// A journal's content, read whole (its size is the journal file's): what
// keeps it from being applied, else ISAM_JOURNAL_SOUND with j filled. void
// is set for a void journal (nothing to apply). index_fd gets the index file
// opened when the unit changed it (for writing with apply), else -1.
int examine(std::string_view in, const std::string& index_name, int data_fd, bool apply, journal_image& j, bool& is_void,
            int& index_fd) {
  index_fd = -1;
  // Void: the void mark, or the mark or the magic torn while being written
  // (each of the first bytes is the magic's or zero); nothing of it was
  // ever applied.
  is_void = true;
  for (size_t i = 0; i < std::min<size_t>(in.size(), 8); ++i) is_void = is_void && (in[i] == 0 || in[i] == MAGIC[i]);
  is_void = is_void && !(in.size() >= 8 && std::memcmp(in.data(), MAGIC, 8) == 0);
  if (is_void) return ISAM_JOURNAL_SOUND;
  if (in.size() >= 8 && std::memcmp(in.data(), OLD_MAGIC, 8) == 0) return ISAM_JOURNAL_FOREIGN;
  if (in.size() < 8 || std::memcmp(in.data(), MAGIC, 8) != 0 || !decode(in, j)) return ISAM_JOURNAL_DAMAGED;
  const bool needs_index = j.old_length[1] >= 0 || j.new_length[1] >= 0 ||
                           std::any_of(j.changes.begin(), j.changes.end(), [](const change& c) { return c.file == 1; });
  uint64_t now[4];
  put_id(now, file_id_of_fd(data_fd));
  if (needs_index && (index_fd = dos_open_own(index_name.c_str(), apply ? DOS_READ_WRITE : DOS_READ)) >= 0)
    put_id(now + 2, file_id_of_fd(index_fd));
  else
    put_id(now + 2, file_id_of_path(index_name.c_str()));
  if (!std::equal(now, now + 4, j.ids)) return ISAM_JOURNAL_FOREIGN;
  const int64_t length_now[2] = {dos_file_length(data_fd), index_fd >= 0 ? dos_file_length(index_fd) : -1};
  return within_files(j, length_now) ? ISAM_JOURNAL_SOUND : ISAM_JOURNAL_DAMAGED;
}

// A journal that may not be used: kept, nothing applied; a writer's open
// fails.
int refuse(int problem, bool reader) {
  isam_journal_problem = problem;
  return reader ? 1 : isam_fail(ISAM_DB_OPEN);
}

// The name of a database's journal as the user knows it: the folder part of
// the name given (drive and directory as written) and the journal's file
// name; its whole name when it lies in another folder.
std::string journal_shown_name(const char* name) {
  std::string data;
  const int saved = isamerr;
  const bool named = isam_data_file_name(name, data);
  isamerr = saved;
  if (!named) return journal_name(name);
  const std::string full = journal_name(data);
  // The file name after the last separator (a trail byte 0x5C is none).
  const auto after_folder = [](const std::string& s) {
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (sjis_lead(c) && i + 1 < s.size()) ++i;
      else if (c == '\\' || c == '/' || (c == ':' && i == 1)) from = i + 1;
    }
    return from;
  };
  const std::string given = name;
  // A journal in another folder (the data file is reached through a link)
  // is named in full.
  if (!isam_iequal(data.substr(0, after_folder(data)).c_str(), full.substr(0, after_folder(full)).c_str())) return full;
  return given.substr(0, after_folder(given)) + full.substr(after_folder(full));
}

}  // namespace

std::string isamjournalmessage(const char* name) {
  const char* why = isam_journal_problem == ISAM_JOURNAL_FOREIGN       ? "not made for these files"
                    : isam_journal_problem == ISAM_JOURNAL_OTHER_OWNER ? "owned by another user"
                    : isam_journal_problem == ISAM_JOURNAL_DAMAGED     ? "damaged"
                    : isam_journal_problem == ISAM_JOURNAL_UNREADABLE  ? "cannot be read"
                                                                       : nullptr;
  if (why == nullptr) return "";
  return journal_shown_name(name) + ": " + why;
}

int isam_recover(const std::string& data_name, const std::string& index_name, int data_fd, bool reader, bool apply) {
  isam_rolled_back = 0;
  const std::string path = journal_name(data_name);
  struct stat st;
  const int jfd = dos_open_examined(path.c_str(), st);
  if (jfd == -1 && (dos_error == DOS_ERR_FILE_NOT_FOUND || dos_error == DOS_ERR_PATH_NOT_FOUND)) return 1;
  if (jfd == DOS_REFUSED) return refuse(trouble_of(st), reader);
  // One that is there but cannot be read may hold a unit that did not
  // finish: kept and named, as a damaged one.
  if (jfd < 0) return refuse(ISAM_JOURNAL_UNREADABLE, reader);
  if (const int problem = trouble_of(st)) {
    dos_close(jfd);
    return refuse(problem, reader);
  }
  // The whole journal, as long as the file is and no longer: the lengths
  // inside it are held against that.
  const auto size = static_cast<size_t>(std::max<int64_t>(dos_file_length(jfd), 0));
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[std::max<size_t>(size, 1)]);
  if (bytes == nullptr) {
    dos_close(jfd);
    return isam_fail(ISAM_NO_MEMORY);
  }
  const bool read = size == 0 || dos_pread_exact(jfd, 0, bytes.get(), size) == 1;
  dos_close(jfd);
  if (!read) return refuse(ISAM_JOURNAL_UNREADABLE, reader);
  journal_image j;
  bool is_void = false;
  int fds[2] = {data_fd, -1};
  const int problem = examine(std::string_view(bytes.get(), size), index_name, data_fd, apply, j, is_void, fds[1]);
  int result = 1;
  if (problem != ISAM_JOURNAL_SOUND) result = refuse(problem, reader);
  else if (apply && !is_void && !unit_arrived(fds, j)) {
    if (fds[1] < 0 && j.new_length[1] >= 0) result = isam_fail_as(ISAM_IO, ISAM_CAUSE_NONE);  // the index file cannot be opened
    else if (put_back(fds, j.old_length, j.new_length, j.changes) < 0 || dos_data_sync(fds[0]) < 0 ||
             (fds[1] >= 0 && dos_data_sync(fds[1]) < 0))
      result = isam_fail(ISAM_IO);
    else
      isam_rolled_back = 1;
  }
  if (fds[1] >= 0) dos_close(fds[1]);
  if (result < 0 || problem != ISAM_JOURNAL_SOUND || !apply) return result;
  if (dos_delete(path.c_str()) < 0) return isam_fail_as(ISAM_IO, ISAM_CAUSE_NONE);
  dos_sync_folder_of(path.c_str());
  return 1;
}

void isam_remember_index(isam_db* db) {
  const int fd = index_fd(db);
  if (fd < 0) return;
  dos_remember_blocks(fd, static_cast<size_t>(index_of(db)->pfile->block_size), INDEX_KNOWN_MAX);
}

void isam_learn_index(isam_db* db) {
  // A writer's table was set up at the open and may know blocks already.
  if (db->shared) isam_remember_index(db);
  if (index_fd(db) >= 0) dos_learn_blocks(index_fd(db));
}

int isam_journal_start(isam_db* db) {
  auto* j = new (std::nothrow) isam_journal;
  if (j == nullptr) return isam_fail(ISAM_NO_MEMORY);
  db->journal = j;
  if (db->shared) {
    // A reader's writes (a flush at close) stay in memory and are dropped.
    dos_hold(db->data_file);
    if (index_fd(db) >= 0) dos_hold(index_fd(db));
    return 1;
  }
  j->path = journal_name(db->data_name);
  // The journal holds the old contents of the database: as private as it
  // from its first moment, and a new file of the program's own, never a
  // name someone else put there meanwhile (a link, a racer's file).
  struct stat data;
  if (::fstat(db->data_file, &data) != 0) return isam_fail_as(ISAM_IO, ISAM_CAUSE_NONE);
  j->fd = dos_create_new(j->path.c_str(), data.st_mode & 0666);
  if (j->fd < 0) {
    if (dos_error != DOS_ERR_FILE_EXISTS) return isam_fail(ISAM_IO);
    struct stat there;
    const int fd = dos_open_examined(j->path.c_str(), there);
    if (fd >= 0) dos_close(fd);
    const int problem = fd == -1 ? ISAM_JOURNAL_SOUND : trouble_of(there);
    return refuse(problem != ISAM_JOURNAL_SOUND ? problem : ISAM_JOURNAL_FOREIGN, false);
  }
  put_id(j->ids, file_id_of_fd(db->data_file));
  // Without an open index (a database in physical-only mode) the file of
  // that name, as the next open finds it.
  put_id(j->ids + 2, index_fd(db) >= 0 ? file_id_of_fd(index_fd(db))
                                       : file_id_of_path(sibling_name(db->data_name, ".IDX").c_str()));
  // Under the lock nobody else writes the files: the blocks read from the
  // index file and written to it are what it holds, so the old contents a
  // commit puts in the journal and the blocks the buffer pool reads again
  // are known without a transfer (up to INDEX_KNOWN_MAX of them: the whole
  // index of a million notes). They are learned as they are read or
  // written, not here: the open reads only the blocks its first page needs,
  // whatever the index's size. A block a commit overwrites was mostly read
  // by the pool before it was changed, so its old contents are known by
  // then; one that is not (given up for room, or written without a read) is
  // read from the file, which under the lock holds the same bytes. The
  // pool can stay small and hot in the processor's caches; a block it
  // reads again costs a copy, not a system call. Of the data file only its header and the first record's first bytes are kept (a
  // note database's count, rewritten by every unit); its records are read
  // once each and always from the file.
  isam_remember_index(db);
  dos_remember(db->data_file, db->data_start + ISAM_FIRST_RECORD_KEPT);
  return 1;
}

void isam_journal_end(isam_db* db) {
  isam_journal* j = db->journal;
  if (j == nullptr) return;
  unguard_files(j);
  if (j->fd >= 0) {
    dos_close(j->fd);
    if (!j->pending) dos_delete(j->path.c_str());
  }
  delete j;
  db->journal = nullptr;
}

int isam_unit_begin(isam_db* db) {
  isam_journal* j = db->journal;
  if (j == nullptr || db->shared) return 1;
  if (j->pending) return isam_fail_as(ISAM_IO, ISAM_CAUSE_NONE);
  if (j->depth++ > 0) return 1;
  j->failed = false;
#ifdef JEV_CHECK_UNITS
  j->sound_at_start = isam_unit_check_start(db);
#endif
  remember_start(db);
  dos_hold(db->data_file);
  if (index_fd(db) >= 0) dos_hold(index_fd(db));
  return 1;
}

// The cause and site of the failure that failed the unit (failed_code).
void keep_failure(isam_journal* j) {
  j->failed_cause = isamcause(j->failed_code);
  j->failed_site = isam_failed_site();
}

int isam_unit_end(isam_db* db, bool ok) {
  isam_journal* j = db->journal;
  if (j == nullptr || db->shared || j->depth == 0) return ok ? 1 : -1;
  if (!ok && !j->failed) {
    j->failed = true;
    j->failed_code = isamerr != ISAM_OK ? isamerr : ISAM_IO;
    keep_failure(j);
  }
  if (--j->depth > 0) return j->failed ? isam_fail_again(j->failed_code, j->failed_cause, j->failed_site) : 1;
  if (!j->failed && flush_indexes(db) < 0) {
    j->failed = true;
    j->failed_code = isamerr;
    keep_failure(j);
  }
  if (j->failed) {
    unhold(db);
    restore_start(db);
    return isam_fail_again(j->failed_code, j->failed_cause, j->failed_site);
  }
#ifdef JEV_CHECK_UNITS
  const int committed = commit(db);
  if (committed == 1 && j->sound_at_start) isam_unit_check_end(db);
  return committed;
#else
  return commit(db);
#endif
}

void isam_unit_abandon(isam_db* db) {
  isam_journal* j = db->journal;
  if (j == nullptr || j->depth == 0 || j->failed) return;
  j->failed = true;
  j->failed_code = ISAM_IO;
  j->failed_cause = ISAM_CAUSE_NONE;  // given up (a signal, no memory): no fault of the files
  j->failed_site = {"", 0};
}

void isam_units_forced(isam_db* db, bool forced) {
  if (db->journal != nullptr) db->journal->forced = forced;
}

int isam_force_files(isam_db* db) {
  isam_journal* j = db->journal;
  if (j == nullptr || db->shared || j->depth > 0) return 1;
  // Units that were not forced may have left an older image of the journal
  // on the disk, one whose unit later units overwrote: beside the files
  // forced below, an open after a power loss would take it for a torn unit
  // and put that unit's old bytes back over them. So the journal is voided
  // and forced first (its last unit arrived, in the files' cache at least:
  // nothing is lost that a kill could need), and only then the files.
  // A journal that holds a unit still to be put back (pending) stays.
  if (j->unforced && !j->pending) {
    if (dos_pwrite_exact(j->fd, 0, VOID_MARK, sizeof VOID_MARK) < 0 || dos_data_sync(j->fd) < 0)
      return isam_fail(ISAM_IO);
    unguard_files(j);
    j->unforced = false;
  }
  if (dos_data_sync(db->data_file) < 0) return isam_fail(ISAM_IO);
  if (index_fd(db) >= 0 && dos_data_sync(index_fd(db)) < 0) return isam_fail(ISAM_CBT);
  return 1;
}

int isambegin(isam_db* db) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  return isam_unit_begin(db);
}

int isamend(isam_db* db) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  return isam_unit_end(db, true);
}

void isamabort(isam_db* db) {
  if (registry_contains(isam_databases, db)) isam_unit_abandon(db);
}

bool isam_unit_pending(const isam_db* db) { return db->journal != nullptr && db->journal->pending; }

int isamforce(isam_db* db, int forced) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  isam_units_forced(db, forced != 0);
  return isam_force_files(db);
}
