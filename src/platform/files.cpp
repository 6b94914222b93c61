// Binary files on DOS paths: descriptors with a position kept by the layer.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_trust.h"
#include "platform/flat_table.h"

int dos_host_errno = 0;

namespace {

// Position of every descriptor opened through the layer; -1 when not ours.
std::vector<int64_t> g_positions;

// The writes a descriptor holds, and its length when the hold began.
struct hold {
  int64_t base = 0;
  int64_t end = 0;  // the length with the held writes
  std::map<int64_t, std::string> ranges;
};
std::unordered_map<int, hold> g_holds;

hold* held(int fd) {
  if (g_holds.empty()) return nullptr;
  auto it = g_holds.find(fd);
  return it == g_holds.end() ? nullptr : &it->second;
}

// Puts bytes at an offset into a map of ranges (offset -> bytes), merging
// the ranges they overlap or touch into one.
void put_range(std::map<int64_t, std::string>& ranges, int64_t offset, const char* bytes, size_t n) {
  int64_t lo = offset, hi = offset + static_cast<int64_t>(n);
  auto first = ranges.upper_bound(lo);
  if (first != ranges.begin()) {
    auto before = std::prev(first);
    if (before->first + static_cast<int64_t>(before->second.size()) >= lo) first = before;
  }
  auto last = first;
  while (last != ranges.end() && last->first <= hi) ++last;
  if (first != last && std::next(first) == last && first->first <= lo) {
    // Inside one range or onto its end (the usual case: a block rewritten,
    // a record appended): changed in place.
    std::string& r = first->second;
    const auto at = static_cast<size_t>(lo - first->first);
    if (at + n > r.size()) r.resize(at + n);
    std::memcpy(r.data() + at, bytes, n);
    return;
  }
  if (first != last) {
    lo = std::min(lo, first->first);
    auto tail = std::prev(last);
    hi = std::max(hi, tail->first + static_cast<int64_t>(tail->second.size()));
  }
  std::string merged(static_cast<size_t>(hi - lo), '\0');
  for (auto it = first; it != last; ++it) merged.replace(static_cast<size_t>(it->first - lo), it->second.size(), it->second);
  merged.replace(static_cast<size_t>(offset - lo), n, bytes, n);
  ranges.erase(first, last);
  ranges.emplace(lo, std::move(merged));
}

void hold_write(hold& h, int64_t offset, const char* bytes, size_t n) {
  put_range(h.ranges, offset, bytes, n);
  h.end = std::max(h.end, offset + static_cast<int64_t>(n));
}

// What this process knows a remembering descriptor's file holds: the bytes
// it read from it and wrote to it, while they fit a bound. Reads of a range
// it knows whole need no transfer.
//
// Two kinds: ranges as they were read or written (for a file's first bytes,
// below a limit), or whole aligned blocks of one size (for a file read and
// written in blocks, the index), one slot each in an arena, found through a
// hash table; when the bound is reached the oldest slot is given up.
struct known {
  std::map<int64_t, std::string> ranges;
  size_t bytes = 0;
  int64_t limit = INT64_MAX;  // only ranges ending at or below it are kept
  int64_t length = -1;        // the file's length, -1 when not known
  size_t block = 0;           // block size; 0 for ranges
  size_t max_slots = 0;
  flat_table<uint32_t> slots;  // block number -> slot
  std::vector<char> arena;     // slot i at i * block
  std::vector<int64_t> owner;  // slot -> its block number
  size_t hand = 0;             // the slot given up next when all are used
};
std::unordered_map<int, known> g_known;
constexpr size_t KNOWN_MAX = 8u << 20;

known* remembered(int fd) {
  if (g_known.empty()) return nullptr;
  auto it = g_known.find(fd);
  return it == g_known.end() ? nullptr : &it->second;
}

// A slot for a block not known yet.
char* new_slot(known& k, int64_t block) {
  uint32_t slot;
  if (k.owner.size() < k.max_slots) {
    slot = static_cast<uint32_t>(k.owner.size());
    k.owner.push_back(block);
    k.arena.resize(k.owner.size() * k.block);
  } else {
    slot = static_cast<uint32_t>(k.hand);
    k.hand = (k.hand + 1) % k.owner.size();
    k.slots.erase(static_cast<uint64_t>(k.owner[slot]));
    k.owner[slot] = block;
  }
  k.slots.put(static_cast<uint64_t>(block), slot);
  return k.arena.data() + static_cast<size_t>(slot) * k.block;
}

// Blocks: a block the range covers whole is kept; a known block it covers in
// part is brought up to date.
void learn_blocks(known& k, int64_t offset, const char* bytes, size_t n) {
  const auto size = static_cast<int64_t>(k.block);
  const int64_t end = offset + static_cast<int64_t>(n);
  for (int64_t b = offset / size; b * size < end; ++b) {
    const int64_t lo = std::max(offset, b * size), hi = std::min(end, (b + 1) * size);
    char* at = nullptr;
    if (uint32_t* slot = k.slots.find(static_cast<uint64_t>(b)))
      at = k.arena.data() + static_cast<size_t>(*slot) * k.block;
    else if (hi - lo == size && k.max_slots > 0)
      at = new_slot(k, b);
    if (at != nullptr) std::memcpy(at + (lo - b * size), bytes + (lo - offset), static_cast<size_t>(hi - lo));
  }
}

// Ranges are kept as they were read or written (blocks, mostly), never
// merged: a range overlapping the new one is dropped.
void learn(known& k, int64_t offset, const char* bytes, size_t n) {
  if (n == 0) return;
  if (k.block > 0) {
    learn_blocks(k, offset, bytes, n);
    return;
  }
  const int64_t end = offset + static_cast<int64_t>(n);
  auto it = k.ranges.lower_bound(offset);
  if (it != k.ranges.end() && it->first == offset && it->second.size() == n) {
    std::memcpy(it->second.data(), bytes, n);
    return;
  }
  if (it != k.ranges.begin() && std::prev(it)->first + static_cast<int64_t>(std::prev(it)->second.size()) > offset) --it;
  while (it != k.ranges.end() && it->first < end) {
    k.bytes -= it->second.size();
    it = k.ranges.erase(it);
  }
  if (end > k.limit) return;  // beyond what is kept: only stale ranges go
  if (k.bytes + n > KNOWN_MAX) {
    k.ranges.clear();
    k.bytes = 0;
  }
  k.ranges.emplace(offset, std::string(bytes, n));
  k.bytes += n;
}

// After a failed write or a truncation: nothing is known any more.
void forget(known& k) {
  k.ranges.clear();
  k.bytes = 0;
  k.length = -1;
  k.slots.clear();
  k.arena.clear();
  k.owner.clear();
  k.hand = 0;
}

// Copies a range the descriptor's file is known to hold: true when known whole.
bool recall(const known& k, int64_t offset, char* buf, size_t n) {
  if (k.block > 0) {
    const auto size = static_cast<int64_t>(k.block);
    const int64_t end = offset + static_cast<int64_t>(n);
    for (int64_t b = offset / size; b * size < end; ++b) {
      const uint32_t* slot = k.slots.find(static_cast<uint64_t>(b));
      if (slot == nullptr) return false;
      const int64_t lo = std::max(offset, b * size), hi = std::min(end, (b + 1) * size);
      std::memcpy(buf + (lo - offset), k.arena.data() + static_cast<size_t>(*slot) * k.block + (lo - b * size),
                  static_cast<size_t>(hi - lo));
    }
    return n > 0;
  }
  auto it = k.ranges.upper_bound(offset);
  if (it == k.ranges.begin()) return false;
  --it;
  if (it->first + static_cast<int64_t>(it->second.size()) < offset + static_cast<int64_t>(n)) return false;
  std::memcpy(buf, it->second.data() + (offset - it->first), n);
  return true;
}

// Lays the held bytes over what was read at an offset.
void hold_patch(const hold& h, int64_t offset, char* buf, size_t n) {
  const int64_t end = offset + static_cast<int64_t>(n);
  auto it = h.ranges.upper_bound(offset);
  if (it != h.ranges.begin()) --it;
  for (; it != h.ranges.end() && it->first < end; ++it) {
    const int64_t lo = std::max(offset, it->first);
    const int64_t hi = std::min(end, it->first + static_cast<int64_t>(it->second.size()));
    if (lo < hi) std::memcpy(buf + (lo - offset), it->second.data() + (lo - it->first), static_cast<size_t>(hi - lo));
  }
}
dos_critical_handler g_handler = nullptr;

// Write guards: run once before the next write that reaches a descriptor's
// file (dos_set_write_guard).
struct write_guard {
  dos_write_guard run;
  void* context;
};
std::unordered_map<int, write_guard> g_guards;

// Runs and clears the descriptor's guard: true when there was none or it
// succeeded.
bool pass_guard(int fd) {
  if (g_guards.empty()) return true;
  auto it = g_guards.find(fd);
  if (it == g_guards.end()) return true;
  const write_guard g = it->second;
  g_guards.erase(it);
  if (g.run(g.context)) return true;
  dos_error = DOS_ERR_WRITE_FAULT;
  if (dos_host_errno == 0) dos_host_errno = EIO;
  return false;
}

struct fault_switch {
  int kinds = 0;
  bool short_write = false;
  long countdown = 0;  // counted operations left before the failing one
  bool persistent = false;
  bool tripped = false;
  long hits = 0;
};
fault_switch g_fault;

// The write recorder (dos_record_start).
bool g_recording = false;
std::vector<dos_recorded> g_record;

void record(int fd, int op, int64_t offset, const void* bytes, size_t n, int64_t length) {
  if (!g_recording) return;
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t got = ::readlink(link.c_str(), target, sizeof target);
  g_record.push_back({got > 0 ? std::string(target, static_cast<size_t>(got)) : link, op, offset,
                      std::string(static_cast<const char*>(bytes), n), length});
}

// True once a persistent switch has tripped: nothing reaches a file any more.
bool fault_stopped() { return g_fault.persistent && g_fault.tripped; }

// True when this operation of the given kind is to fail.
bool fault_now(int kind) {
  if ((g_fault.kinds & kind) == 0) return false;
  if (g_fault.tripped) {
    if (!g_fault.persistent) return false;
    ++g_fault.hits;
    return true;
  }
  if (--g_fault.countdown > 0) return false;
  g_fault.tripped = true;
  ++g_fault.hits;
  return true;
}

int map_errno(int e) {
  switch (e) {
    case ENOENT: return DOS_ERR_FILE_NOT_FOUND;
    case ENOTDIR: return DOS_ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOS_ERR_TOO_MANY_OPEN;
    default: return DOS_ERR_ACCESS_DENIED;
  }
}

bool ours(int fd) { return fd >= 0 && static_cast<size_t>(fd) < g_positions.size() && g_positions[fd] >= 0; }

void track(int fd) {
  if (static_cast<size_t>(fd) >= g_positions.size()) g_positions.resize(fd + 1, -1);
  g_positions[fd] = 0;
}

int open_host(const char* path, int flags) {
  if (dos_check_drive(path) < 0) return -1;
  std::string host;
  if (dos_resolve(path, host) < 0) return -1;
  int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    dos_error = map_errno(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    dos_error = DOS_ERR_ACCESS_DENIED;
    return -1;
  }
  track(fd);
  return fd;
}

// Opens what the symbolic link at host leads to, when the link is the
// user's own (dos_user). The link is held by an O_PATH descriptor, so the
// one whose owner is checked is the one read and followed, even if the name
// is given to another link meanwhile. DOS_REFUSED (dos_error set) for
// another user's link; otherwise what open gives (-1 with errno).
int open_through_own_link(const std::string& host, int flags) {
  const int link = ::open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat ls;
  char target[PATH_MAX];
  ssize_t n = -1;
  if (link >= 0 && ::fstat(link, &ls) == 0 && S_ISLNK(ls.st_mode) && ls.st_uid == dos_user())
    n = ::readlinkat(link, "", target, sizeof target - 1);
  if (link >= 0) ::close(link);
  if (n <= 0) {
    dos_error = DOS_ERR_ACCESS_DENIED;
    return DOS_REFUSED;
  }
  target[n] = 0;
  std::string to = target;
  const size_t slash = host.rfind('/');
  if (to[0] != '/' && slash != std::string::npos) to = host.substr(0, slash + 1) + to;
  return ::open(to.c_str(), flags);
}

}  // namespace

int dos_check_drive(const char* path) {
  int drive = dos_path_drive(path);
  if (!drive_mapped(drive)) {
    dos_error = DOS_ERR_INVALID_DRIVE;
    return -1;
  }
  while (!drive_ready(drive)) {
    if (g_handler == nullptr || g_handler(drive, DOS_ERR_NOT_READY) != 1) {
      dos_error = DOS_ERR_NOT_READY;
      return -1;
    }
  }
  return 1;
}

void dos_set_critical_handler(dos_critical_handler handler) { g_handler = handler; }

int dos_open(const char* path, int mode) {
  int flags = mode == DOS_READ ? O_RDONLY : mode == DOS_WRITE ? O_WRONLY : O_RDWR;
  return open_host(path, flags);
}

int dos_create(const char* path) { return open_host(path, O_RDWR | O_CREAT | O_TRUNC); }

int dos_open_own(const char* path, int mode) {
  if (dos_check_drive(path) < 0) return -1;
  std::string host;
  if (dos_resolve(path, host) < 0) return -1;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
  // below like any file that is not plain.
  const int access = mode == DOS_READ ? O_RDONLY : mode == DOS_WRITE ? O_WRONLY : O_RDWR;
  const int flags = access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(host.c_str(), flags | O_NOFOLLOW);
  bool through_link = false;
  if (fd < 0 && errno == ELOOP) {
    fd = open_through_own_link(host, flags);
    if (fd == DOS_REFUSED) return DOS_REFUSED;
    through_link = true;
  }
  if (fd < 0) {
    dos_error = map_errno(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (through_link && st.st_uid != dos_user()) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    dos_error = DOS_ERR_ACCESS_DENIED;
    return DOS_REFUSED;
  }
  track(fd);
  return fd;
}

unsigned dos_create_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

namespace {

// The whole file: from offset 0 to its end, whatever its length becomes.
struct flock whole_file(short type) {
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;
  return lk;
}

}  // namespace

int dos_try_lock(int fd, bool write) {
  struct flock lk = whole_file(write ? F_WRLCK : F_RDLCK);
  while (::fcntl(fd, F_OFD_SETLK, &lk) != 0) {
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EACCES ? 0 : -1;
  }
  return 1;
}

int dos_write_locked(int fd) {
  // A read lock conflicts with write locks only: the answer names a writer.
  struct flock lk = whole_file(F_RDLCK);
  if (::fcntl(fd, F_OFD_GETLK, &lk) != 0) return -1;
  return lk.l_type == F_UNLCK ? 0 : 1;
}

int dos_lock_holder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  // A lock line of fdinfo names the file as major:minor:inode, as /proc/locks.
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%lu ", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  int found = 0;
  while (found == 0) {
    const dirent* e = ::readdir(proc);
    if (e == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != 0 || pid == self) continue;
    const std::string folder = std::string("/proc/") + e->d_name + "/fdinfo";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr) continue;  // another user's process, or one gone
    while (found == 0) {
      const dirent* f = ::readdir(fds);
      if (f == nullptr) break;
      if (f->d_name[0] == '.') continue;
      FILE* info = std::fopen((folder + "/" + f->d_name).c_str(), "re");
      if (info == nullptr) continue;
      char line[256];
      while (std::fgets(line, sizeof line, info) != nullptr)
        if (std::strncmp(line, "lock:", 5) == 0 && std::strstr(line, id) != nullptr) found = static_cast<int>(pid);
      std::fclose(info);
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return found;
}

int dos_close(int fd) {
  if (!ours(fd)) {
    dos_error = DOS_ERR_BAD_HANDLE;
    return -1;
  }
  g_positions[fd] = -1;
  dos_unhold(fd);
  g_known.erase(fd);
  g_guards.erase(fd);
  if (::close(fd) != 0) {
    dos_error = DOS_ERR_ACCESS_DENIED;
    return -1;
  }
  return 1;
}

int64_t dos_seek(int fd, int64_t offset, int whence) {
  if (!ours(fd)) {
    dos_error = DOS_ERR_BAD_HANDLE;
    return -1;
  }
  if (fault_now(DOS_FAULT_SEEK)) {
    dos_error = DOS_ERR_SEEK;
    return -1;
  }
  int64_t base = 0;
  if (whence == DOS_SEEK_CUR) {
    base = g_positions[fd];
  } else if (whence == DOS_SEEK_END) {
    base = dos_file_length(fd);
    if (base < 0) return -1;
  }
  int64_t pos = base + offset;
  if (pos < 0) {
    dos_error = DOS_ERR_SEEK;
    return -1;
  }
  g_positions[fd] = pos;
  return pos;
}

long dos_read(int fd, void* buf, size_t n) {
  if (!ours(fd)) {
    dos_error = DOS_ERR_BAD_HANDLE;
    return -1;
  }
  if (fault_now(DOS_FAULT_READ)) {
    dos_error = DOS_ERR_READ_FAULT;
    dos_host_errno = EIO;
    return -1;
  }
  size_t done = 0;
  known* k = remembered(fd);
  if (k != nullptr && recall(*k, g_positions[fd], static_cast<char*>(buf), n)) done = n;
  while (done < n) {
    ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done, g_positions[fd] + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      dos_host_errno = errno;
      dos_error = DOS_ERR_READ_FAULT;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
    if (k != nullptr && done == n) learn(*k, g_positions[fd], static_cast<const char*>(buf), n);
  }
  if (const hold* h = held(fd)) {
    // The file with the held writes laid over it (zeros in any gap).
    const int64_t pos = g_positions[fd];
    const int64_t avail = h->end > pos ? h->end - pos : 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), avail));
    if (want > done) {
      std::memset(static_cast<char*>(buf) + done, 0, want - done);
      done = want;
    }
    hold_patch(*h, pos, static_cast<char*>(buf), done);
  }
  g_positions[fd] += static_cast<int64_t>(done);
  return static_cast<long>(done);
}

int dos_read_exact(int fd, void* buf, size_t n) {
  long r = dos_read(fd, buf, n);
  if (r < 0) return -1;
  if (static_cast<size_t>(r) != n) {
    dos_error = DOS_ERR_READ_FAULT;
    return -1;
  }
  return 1;
}

int dos_write_exact(int fd, const void* buf, size_t n) {
  if (!ours(fd)) {
    dos_error = DOS_ERR_BAD_HANDLE;
    return -1;
  }
  if (hold* h = held(fd)) {
    hold_write(*h, g_positions[fd], static_cast<const char*>(buf), n);
    g_positions[fd] += static_cast<int64_t>(n);
    return 1;
  }
  int r = dos_pwrite_exact(fd, g_positions[fd], buf, n);
  if (r == 1) g_positions[fd] += static_cast<int64_t>(n);
  return r;
}

int dos_pwrite_exact(int fd, int64_t offset, const void* buf, size_t n) {
  if (!ours(fd)) {
    dos_error = DOS_ERR_BAD_HANDLE;
    return -1;
  }
  if (!pass_guard(fd)) return -1;
  if (fault_now(DOS_FAULT_WRITE)) {
    if (known* k = remembered(fd)) forget(*k);
    if (g_fault.short_write && n > 1 && ::pwrite(fd, buf, n / 2, offset) == static_cast<ssize_t>(n / 2))
      record(fd, DOS_RECORD_WRITE, offset, buf, n / 2, 0);
    dos_error = DOS_ERR_WRITE_FAULT;
    dos_host_errno = EIO;
    return -1;
  }
  known* k = remembered(fd);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, static_cast<const char*>(buf) + done, n - done, offset + static_cast<int64_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      dos_host_errno = errno;
      dos_error = DOS_ERR_WRITE_FAULT;
      if (k != nullptr) forget(*k);  // what the file holds there is not known
      return -1;
    }
    done += static_cast<size_t>(r);
  }
  record(fd, DOS_RECORD_WRITE, offset, buf, n, 0);
  if (k != nullptr) {
    learn(*k, offset, static_cast<const char*>(buf), n);
    if (k->length >= 0) k->length = std::max(k->length, offset + static_cast<int64_t>(n));
  }
  return 1;
}

int dos_pread_exact(int fd, int64_t offset, void* buf, size_t n) {
  if (!ours(fd)) {
    dos_error = DOS_ERR_BAD_HANDLE;
    return -1;
  }
  if (const known* k = remembered(fd); k != nullptr && recall(*k, offset, static_cast<char*>(buf), n)) return 1;
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done, offset + static_cast<int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      dos_host_errno = r < 0 ? errno : 0;
      dos_error = DOS_ERR_READ_FAULT;
      return -1;
    }
    done += static_cast<size_t>(r);
  }
  return 1;
}

int dos_truncate(int fd, int64_t length) {
  if (!ours(fd) || fault_stopped()) {
    dos_error = DOS_ERR_WRITE_FAULT;
    if (ours(fd)) dos_host_errno = EIO;  // the fault switch stands for a failing device
    return -1;
  }
  if (!pass_guard(fd)) return -1;
  if (known* k = remembered(fd)) forget(*k);
  while (::ftruncate(fd, length) != 0) {
    if (errno == EINTR) continue;
    dos_host_errno = errno;
    dos_error = DOS_ERR_WRITE_FAULT;
    return -1;
  }
  record(fd, DOS_RECORD_TRUNCATE, 0, nullptr, 0, length);
  return 1;
}

int dos_data_sync(int fd) {
  if (!ours(fd) || fault_stopped() || fault_now(DOS_FAULT_SYNC)) {
    dos_error = DOS_ERR_WRITE_FAULT;
    if (ours(fd)) dos_host_errno = EIO;  // the fault switch stands for a failing device
    return -1;
  }
  while (::fdatasync(fd) != 0) {
    if (errno == EINTR) continue;
    dos_host_errno = errno;
    dos_error = DOS_ERR_WRITE_FAULT;
    return -1;
  }
  record(fd, DOS_RECORD_SYNC, 0, nullptr, 0, 0);
  return 1;
}

int dos_sync_folder_of(const char* path) {
  std::string host;
  if (dos_resolve(path, host) < 0) return -1;
  size_t slash = host.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = ::fsync(fd);
  ::close(fd);
  return r == 0 ? 1 : -1;
}

void dos_hold(int fd) {
  if (!ours(fd) || held(fd) != nullptr) return;
  hold h;
  known* k = remembered(fd);
  struct stat st;
  if (k != nullptr && k->length >= 0) h.base = k->length;
  else h.base = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  if (k != nullptr) k->length = h.base;
  h.end = h.base;
  g_holds.emplace(fd, std::move(h));
}

bool dos_holding(int fd) { return held(fd) != nullptr; }

const std::map<int64_t, std::string>& dos_held(int fd) {
  static const std::map<int64_t, std::string> none;
  const hold* h = held(fd);
  return h != nullptr ? h->ranges : none;
}

int64_t dos_held_base(int fd) {
  const hold* h = held(fd);
  return h != nullptr ? h->base : -1;
}

void dos_unhold(int fd) { g_holds.erase(fd); }

void dos_remember(int fd, int64_t limit) {
  if (ours(fd)) g_known.try_emplace(fd).first->second.limit = limit;
}

void dos_set_write_guard(int fd, dos_write_guard guard, void* context) {
  if (ours(fd)) g_guards[fd] = {guard, context};
}

void dos_clear_write_guard(int fd) { g_guards.erase(fd); }

void dos_remember_blocks(int fd, size_t block_size, size_t max_bytes) {
  if (!ours(fd) || block_size == 0) return;
  known& k = g_known.try_emplace(fd).first->second;
  forget(k);
  k.block = block_size;
  k.max_slots = max_bytes / block_size;
}

void dos_learn_blocks(int fd) {
  known* k = remembered(fd);
  struct stat st;
  if (k == nullptr || k->block == 0 || fstat(fd, &st) != 0) return;
  const auto blocks = std::min<size_t>(static_cast<size_t>(st.st_size) / k->block, k->max_slots);
  // As many known as can be: learned before (the blocks written since are
  // known as they were written). Else the blocks known already (read one by
  // one since the open) are read again with the others: one large read
  // costs less than finding which to skip.
  if (k->owner.size() >= blocks) return;
  forget(*k);
  k->arena.resize(blocks * k->block);
  // Read in large pieces straight into the arena, block b into slot b; a
  // read that fails or comes short ends the learning (the blocks are then
  // read one by one when asked for, and any error reported then).
  const size_t piece = std::max<size_t>(k->block, (1u << 20) / k->block * k->block);
  size_t done = 0;
  while (done < k->arena.size()) {
    const size_t want = std::min(piece, k->arena.size() - done);
    const ssize_t r = ::pread(fd, k->arena.data() + done, want, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  const size_t learned = done / k->block;
  k->arena.resize(learned * k->block);
  for (size_t b = 0; b < learned; ++b) {
    k->owner.push_back(static_cast<int64_t>(b));
    k->slots.put(b, static_cast<uint32_t>(b));
  }
}

int64_t dos_file_length(int fd) {
  if (const hold* h = held(fd)) return h->end;
  struct stat st;
  if (!ours(fd) || fstat(fd, &st) != 0) {
    dos_error = DOS_ERR_BAD_HANDLE;
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

int dos_sync(int fd) {
  if (!ours(fd)) {
    dos_error = DOS_ERR_BAD_HANDLE;
    return -1;
  }
  if (::fsync(fd) != 0) {
    dos_error = DOS_ERR_WRITE_FAULT;
    return -1;
  }
  record(fd, DOS_RECORD_SYNC, 0, nullptr, 0, 0);
  return 1;
}

int dos_create_new(const char* path, unsigned mode) {
  if (dos_check_drive(path) < 0) return -1;
  std::string host;
  if (dos_resolve(path, host) < 0) return -1;
  const mode_t bits = static_cast<mode_t>(mode & 07777);
  int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
  if (fd < 0) {
    dos_host_errno = errno;
    dos_error = errno == EEXIST ? DOS_ERR_FILE_EXISTS : map_errno(errno);
    return -1;
  }
  // The umask may have taken bits away; the file gets exactly the mode asked
  // for (never more: it was created narrower or equal).
  struct stat st;
  if (fstat(fd, &st) != 0 || ((st.st_mode & 07777) != bits && ::fchmod(fd, bits) != 0)) {
    ::close(fd);
    ::unlink(host.c_str());
    dos_error = DOS_ERR_ACCESS_DENIED;
    return -1;
  }
  track(fd);
  return fd;
}

int dos_open_found(const char* path, bool own_link) {
  if (dos_check_drive(path) < 0) return -1;
  std::string host;
  if (dos_resolve(path, host) < 0) return -1;
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(host.c_str(), flags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) {
    if (!own_link) {
      dos_error = DOS_ERR_ACCESS_DENIED;
      return DOS_REFUSED;
    }
    fd = open_through_own_link(host, flags);
    if (fd == DOS_REFUSED) return DOS_REFUSED;
  }
  if (fd < 0) {
    dos_error = map_errno(errno);
    return -1;
  }
  track(fd);
  return fd;
}

int dos_open_examined(const char* path, struct stat& found) {
  found = {};
  if (dos_check_drive(path) < 0) return -1;
  std::string host;
  if (dos_resolve(path, host) < 0) return -1;
  if (::lstat(host.c_str(), &found) != 0) {
    dos_error = map_errno(errno);
    return -1;
  }
  if (!S_ISREG(found.st_mode)) {
    dos_error = DOS_ERR_ACCESS_DENIED;
    return DOS_REFUSED;
  }
  // The name may have changed since: no link is followed, a FIFO does not
  // block, and what was opened is examined again.
  const int fd = dos_open_found(path, false);
  if (fd == DOS_REFUSED) ::lstat(host.c_str(), &found);
  if (fd < 0) return fd;
  if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    dos_close(fd);
    dos_error = DOS_ERR_ACCESS_DENIED;
    return DOS_REFUSED;
  }
  return fd;
}

namespace {

// The file a replacement of host replaces: host itself, or at the end of the
// user's own symbolic links from it the plain file that is the user's own
// (old its attributes, existed false when the links lead nowhere: then the
// first name is replaced). False (dos_error set) for a link or a file at the
// end that is another user's, or anything but a plain file there.
bool replacement_target(std::string& host, struct stat& old, bool& existed) {
  std::string at = host;
  for (int hops = 0;; ++hops) {
    if (::lstat(at.c_str(), &old) != 0) {
      existed = false;
      if (errno != ENOENT) {
        dos_error = map_errno(errno);
        return false;
      }
      return true;  // nothing there yet, or a link of the user's leading nowhere
    }
    if (!S_ISLNK(old.st_mode)) break;
    char next[PATH_MAX];
    const ssize_t n = old.st_uid == dos_user() && hops < 40 ? ::readlink(at.c_str(), next, sizeof next) : -1;
    if (n <= 0 || static_cast<size_t>(n) >= sizeof next) {
      dos_error = DOS_ERR_ACCESS_DENIED;
      return false;
    }
    const std::string to(next, static_cast<size_t>(n));
    const size_t slash = at.rfind('/');
    at = to[0] == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
  }
  if (!S_ISREG(old.st_mode) || old.st_uid != dos_user()) {
    dos_error = DOS_ERR_ACCESS_DENIED;
    return false;
  }
  existed = true;
  host = at;
  return true;
}

// Renames from to a name that must still be free: true, or false (dos_error
// set) when it is taken. Where the file system cannot rename so, a second
// name made with link, which never replaces either, and the first removed.
bool take_free_name(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
  }
  dos_error = errno == EEXIST ? DOS_ERR_FILE_EXISTS : map_errno(errno);
  return false;
}

}  // namespace

int dos_rename_new(const char* from, const char* to) {
  if (dos_check_drive(from) < 0 || dos_check_drive(to) < 0) return -1;
  std::string host_from, host_to;
  if (dos_resolve(from, host_from) < 0 || dos_resolve(to, host_to) < 0) return -1;
  return take_free_name(host_from, host_to) ? 1 : -1;
}

int dos_replace_file(const char* path, const void* bytes, size_t n) {
  if (dos_check_drive(path) < 0) return -1;
  std::string host;
  if (dos_resolve(path, host) < 0) return -1;
  // The file a link names is the one replaced; the link stays.
  struct stat old;
  bool existed = false;
  if (!replacement_target(host, old, existed)) return -1;
  struct stat first;
  const bool free_name = !existed && ::lstat(host.c_str(), &first) != 0 && errno == ENOENT;
  const size_t slash = host.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : host.substr(0, slash + 1)) + ".jev-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    dos_error = map_errno(errno);
    return -1;
  }
  track(fd);
  // The file keeps its mode; a new one gets the mode a plain create gives
  // (mkstemp's 0600 would make it private).
  mode_t mode = existed ? old.st_mode & 07777 : 0;
  if (!existed) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0 && dos_write_exact(fd, bytes, n) == 1 &&
            dos_sync(fd) == 1;
  ok = dos_close(fd) == 1 && ok;
  // A name that was free is taken only while it still is: whatever was put
  // there meanwhile (another user's file, a link) is not replaced.
  if (ok && (free_name ? !take_free_name(temp, host) : ::rename(temp.c_str(), host.c_str()) != 0)) {
    dos_error = map_errno(errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return -1;
  }
  // The rename itself reaches the disk with its folder.
  int dir = ::open(slash == std::string::npos ? "." : host.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 1;
}

int dos_delete(const char* path) {
  if (fault_stopped()) {
    dos_error = DOS_ERR_ACCESS_DENIED;
    return -1;
  }
  if (dos_check_drive(path) < 0) return -1;
  std::string host;
  if (dos_resolve(path, host) < 0) return -1;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    dos_error = DOS_ERR_ACCESS_DENIED;
    return -1;
  }
  if (::unlink(host.c_str()) != 0) {
    dos_error = map_errno(errno);
    return -1;
  }
  return 1;
}

bool dos_file_exists(const char* path) {
  int drive = dos_path_drive(path);
  if (!drive_ready(drive)) return false;
  std::string host;
  if (dos_resolve(path, host) < 0) return false;
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void dos_fault_set(int kinds, long n, bool persistent) {
  g_fault = fault_switch{};
  g_fault.kinds = kinds & (DOS_FAULT_ANY | DOS_FAULT_SYNC);
  g_fault.short_write = (kinds & DOS_FAULT_SHORT) != 0;
  g_fault.countdown = n < 1 ? 1 : n;
  g_fault.persistent = persistent;
}

void dos_fault_clear() { g_fault = fault_switch{}; }

long dos_fault_hits() { return g_fault.hits; }

bool dos_fault_armed() { return g_fault.kinds != 0; }

int64_t dos_next_data(int fd, int64_t offset) {
  if (!ours(fd) || held(fd) != nullptr) return offset;
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (at >= 0) return at > offset ? static_cast<int64_t>(at) : offset;
  if (errno != ENXIO) return offset;  // SEEK_DATA not known here
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_size > offset ? static_cast<int64_t>(st.st_size) : offset;
}

void dos_record_start() {
  g_record.clear();
  g_recording = true;
}

const std::vector<dos_recorded>& dos_record_log() { return g_record; }

std::vector<dos_recorded> dos_record_stop() {
  g_recording = false;
  return std::exchange(g_record, {});
}
