// Text-mode files: a line break in memory is CR LF on disk. Reading turns
// CR LF into LF and also accepts a bare LF; writing turns every LF into CR LF.
// The definition, import, output, exchange and backup files use them.
//
// Text files may also be UTF-8 (text_code.h): text_open_either reads a file
// in either encoding, giving Shift-JIS lines; text_set_code(f, TEXT_UTF8)
// makes a file opened for writing take Shift-JIS text and write it as UTF-8
// with LF line ends. Every other file stays Shift-JIS.
#pragma once

struct text_file;

// Opens a text file on a DOS path: "r" to read, "w" to create (emptying an
// existing file), "a" to append (creating it when missing). Null on failure
// (dos_error set).
text_file* text_open(const char* path, const char* mode);
// Opens a text file for reading in whichever encoding it is in: valid UTF-8
// with bytes above ASCII (a byte order mark dropped) is read as Shift-JIS
// converted from it, anything else as it is. The file is read once first to
// tell. Null on failure (dos_error set).
text_file* text_open_either(const char* path);
// Opens an import file for reading: in the encoding given (TEXT_UTF8 or
// TEXT_SJIS), or with any other code in the one its bytes tell by the
// import rule (text_code.h: code_scan), read once first. Null on failure
// (dos_error set), or when the file is in neither encoding: then dos_error
// is 0 and *line names the line of the byte that fits neither.
text_file* text_open_import(const char* path, int code, long* line);
// The encoding of a file: what text_open_either found, or what was set.
int text_code_of(const text_file* f);
// A text file for reading on a descriptor opened through files.h (it is
// closed with the text file): Shift-JIS as it is, or with either in whichever
// encoding it is in, as text_open_either tells. Null on failure (the
// descriptor closed, dos_error set).
text_file* text_read_fd(int fd, bool either);
// Sets the encoding a file opened for writing writes in (TEXT_SJIS, the
// default, or TEXT_UTF8), before anything is written.
void text_set_code(text_file* f, int code);
// Characters read so far that have no Shift-JIS form (each read as 〓).
long text_unmapped(const text_file* f);
// Ill-formed UTF-8 places read so far in a file read as UTF-8 (each read as
// 〓).
long text_invalid(const text_file* f);
// Creates a text file for writing that must not exist yet (dos_create_new
// with the mode: never through a link, never onto an existing file). Null
// on failure, dos_error DOS_ERR_FILE_EXISTS when the name is taken.
text_file* text_create_new(const char* path, unsigned mode);
// Writes what is buffered and forces the file to disk: 1, or -1 when that or
// any earlier write failed.
int text_sync(text_file* f);
// Reads a line as the C library's fgets does: at most size - 1 bytes, up to
// and including the line end (LF), then a zero byte. Returns 1, or 0 at the
// end of the file with nothing read, or -1 on a read error.
int text_gets(text_file* f, char* buf, int size);
// Reads a whole line: its first size - 1 bytes (the LF among them when it
// fits) as text_gets gives them; the rest of a longer line is read and
// dropped, so that it never passes for the next line. Returns as text_gets.
int text_get_line(text_file* f, char* buf, int size);
// A Ctrl+Z (0x1A) as the last byte of a file ends its text, as on DOS: it is
// not read.
// 1 when the file at the path holds a zero byte anywhere (no text file: a
// UTF-16 file, a program), 0 when it holds none, -1 when it cannot be read.
int text_holds_nul(const char* path);
// The same for a file open on a descriptor (files.h), read from its start;
// the position is put back at the start.
int text_fd_holds_nul(int fd);
// Writes a string: 1 or -1.
int text_puts(text_file* f, const char* s);
// Writes raw bytes, LF turned into CR LF: 1 or -1.
int text_write(text_file* f, const char* bytes, long n);
// Flushes and closes: 1, or -1 when a write failed at any time.
int text_close(text_file* f);
