// What the list dialog does to the table beyond changing one text, apart
// from any window: the "?" records that converter runs leave, the counts of
// the list, finding a code, adding and removing entries.
#pragma once

#include "editor/mapping.h"
#include "editor/textencoding.h"

#include <cstdint>
#include <optional>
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
