// The editor's code-point table and its rules, apart from any window: the
// loading and saving of utf8.lxt, the cells of a list row and the conversion
// of an edited text back to a slot's bytes.
#pragma once

#include "tablefile/tablefile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <QString>

// One slot per 16-bit code, ten bytes each.  A slot is in use when its first
// byte is not zero; its text is its bytes up to the first zero byte.  The
// editor keeps all ten bytes as they stand, also those after a zero.
constexpr std::size_t mappingslots = 65536;
using MappingSlot = std::array<std::uint8_t, mappingtextsize>;

struct MappingTable {
  std::array<MappingSlot, mappingslots> slots{};
};

bool slotinuse(const MappingSlot &slot);

// Replaces the whole table by the records of a file's bytes, taken in file
// order, so a later record for a code replaces an earlier one.  Of a cut-off
// last record a lone code byte is ignored; text bytes that are there are
// kept, zeros fill the rest of the slot.
void loadmappings(MappingTable &table, std::span<const std::uint8_t> bytes);

// Every slot in use, in ascending code order (code 0 included), the code
// little-endian and the ten bytes unchanged.
std::vector<std::uint8_t> savemappings(const MappingTable &table);

// The codes whose slots are in use, ascending: the rows of the list.
std::vector<std::uint16_t> usedcodes(const MappingTable &table);

// A missing file loads as an empty table, since the user may name a file
// that is to be created.  An existing file that cannot be read leaves the
// table alone and returns the reason, so it is never saved over by mistake.
std::string loadtable(MappingTable &table, const std::filesystem::path &path);

// Replaces the file whole (writefileatomic): a read-only file is refused,
// links, owner and mode stay; returns the reason of a failure, empty on
// success, and the file is then as it was.
std::string savetable(const MappingTable &table, const std::filesystem::path &path);

// The four cells of a row: the code in decimal, the character of that code
// (one UTF-16 unit), the slot's text (each byte the character of that
// value) and "0x" with the ten bytes in lower-case hexadecimal.
QString indexcell(std::uint16_t code);
QString unicodecell(std::uint16_t code);
QString mappingcell(const MappingSlot &slot);
QString hexcell(const MappingSlot &slot);
// The bytes of the slot's text in byte groups: "c3 a4".
QString bytegroups(const MappingSlot &slot);

// The edited text as slot bytes: of its first 14 units the first 10 give
// their low byte each; zeros follow.
MappingSlot accepttext(const QString &text);

// The path a user chose, for the file functions, whatever its characters.
std::filesystem::path filepath(const QString &path);
