// Registration: the record in the editor stored in its note database.
//
// A new record is added; a changed one is replaced by deleting the old
// version and adding the new one (a record never moves, and its length and
// Title key may both change). Two private text files (mode 0600, never
// written through a link or onto another user's file) in the private
// folder (tools/working_file.h: NAME-PID.TMP_0, NAME-PID.TMP_1) keep the
// text safe meanwhile, each holding a Title and a Note,
// each followed by a line break; both are written whole and forced to disk
// before the database is touched, and removed once the new version is
// stored:
//   "TMP_0"  the old version (replacing only)
//   "TMP_1"  the new version
// A backup that cannot be written is told on line 1 with its full path, and
// nothing is stored; so is a private folder that is refused.
//
// A stored Title longer than the Title field is stored whole again while the
// field still shows its beginning unchanged.
//
// The record is built in rec_buffer: Item, Title and the rebuilt Note, each
// with its zero terminator (an empty Title counted as the line break it is
// stored as). A record that would not fit there is refused before anything
// is written: "レコードが長すぎます" on line 1, a key, and the caller goes
// on editing with nothing lost.
#pragma once

struct note_editor;

// Registers the record of ed: MODE_EDIT replaces the current record of the
// Title index (keeping its Item), MODE_ADD adds a new one (Item " "). The
// Title index is left on the new record; after the first record of an empty
// database page_rows is 1. Returns 1, or 0 when nothing was stored (too
// long, a backup could not be written, or the record manager failed) and
// the editor goes on with the text. When the add, or the delete and add of
// a replacement, fails, the record manager puts the unit back (the old
// record stays stored, the count as it was, TMP_0 goes) and line 1 shows its
// message and the new backup's full name ("読込み,書込みｴﾗｰ 登録できません
// 控え C:\...\TMP_1"), until a key. The program ends only when the database
// can take no further unit (the unit could not be put back: the record
// manager's message, " CANNOT_ADD" and the fatal exit, the text in TMP_1) or
// the old record cannot be read again; a delete refused before the add
// ("CANNOT_DEL") ends it too.
int register_record(note_editor* ed, int mode);
