// What the list dialog does to the table beyond changing one text, apart
// from any window: the "?" records that converter runs leave, the counts of
// the list, finding a code, adding and removing entries.
#pragma once

#include "editor/mapping.h"
#include "editor/textencoding.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <QString>

// A record that a converter run left for a character it had no text for:
// its text is "?".  The question mark's own record is no such record.
bool questionentry(std::uint16_t code, const MappingSlot &slot);

struct EntryCounts {
  int entries = 0;
  int questions = 0;
};
EntryCounts countentries(const MappingTable &table);

// "63.456 Einträge, 355 mit ?"
QString counttext(const EntryCounts &counts);

// The rows of the list: the codes in use, or only those whose text is "?".
std::vector<std::uint16_t> listcodes(const MappingTable &table, bool questionsonly);

// A code as a user gives it: "U+00E4", "0xE4", "228" or the character
// itself.  A lone digit is a number; nothing above U+FFFF is a code.
std::optional<std::uint16_t> parsecode(const QString &text);

// The row of code in ascending codes, else of the next code after it, else
// the last row; -1 when there are no rows.
int nearestrow(const std::vector<std::uint16_t> &codes, std::uint16_t code);

// The new-entry dialog's OK: the code and the text checked and the slot
// made, or the message that says why not.
struct NewEntry {
  std::uint16_t code = 0;
  MappingSlot slot{};
  QString refusal;  // empty when the entry may be added
};
NewEntry checknewentry(const MappingTable &table, const QString &code, const QString &text, TextEncoding encoding);

// A one-line description of an entry for questions: "228 (U+00E4 „ä“)".
QString entryname(std::uint16_t code);

// Two slots say the same when both are free or all ten bytes agree: a free
// slot's other bytes are never shown or written.
bool sameslot(const MappingSlot &a, const MappingSlot &b);

// Whether the table differs from what was opened.
bool tablechanged(const MappingTable &opened, const MappingTable &mine);

// A save merges: the file may have gained "?" records from a converter run,
// or other changes, since it was opened.  Every slot the user changed
// (mine against opened) goes over what the file holds now; every other slot
// keeps the file's.  A conflict is a slot both changed, to different bytes.
std::vector<std::uint16_t> mergeconflicts(const MappingTable &opened, const MappingTable &mine, const MappingTable &now);
// now becomes the table to write; on a conflict keepmine decides.
void mergetable(MappingTable &now, const MappingTable &opened, const MappingTable &mine, bool keepmine);
// The number of slots that differ.
int changedslots(const MappingTable &a, const MappingTable &b);

// Every change of the list since the file was opened, to be undone and
// redone one by one.  A new change drops what was undone after it.
struct SlotChange {
  std::uint16_t code = 0;
  MappingSlot before{}, after{};
};
struct EditHistory {
  std::vector<SlotChange> changes;
  std::size_t done = 0;  // changes[0, done) are in the table
};
void historyrecord(EditHistory &history, const SlotChange &change);
bool canundo(const EditHistory &history);
bool canredo(const EditHistory &history);
// Puts the change's old (undo) or new (redo) bytes back into the table and
// returns it; nothing when there is nothing to undo or redo.
std::optional<SlotChange> historyundo(EditHistory &history, MappingTable &table);
std::optional<SlotChange> historyredo(EditHistory &history, MappingTable &table);

// What a file looks like before it is opened as a code-point table.
enum class FileLook {
  table,
  missing,      // a new file: OK creates it
  othertable,   // the name of another table file (html.lxt, table.lxt, ...)
  notrecords,   // the length is no multiple of twelve, or the records are not plausible
};
struct FileCheck {
  FileLook look = FileLook::table;
  std::size_t trailing = 0;  // bytes of an incomplete last record
};
// bytes are the file's (none for a missing one), name its file name.
FileCheck checktablefile(const QString &name, bool exists, std::span<const std::uint8_t> bytes);

// The encoding a table.lxt's "encoding" line names (UTF-8, CP1252, CP932,
// Shift_JIS, ASCII, ...), or nothing when the editor has no such reading.
std::optional<TextEncoding> namedencoding(std::string_view name);
