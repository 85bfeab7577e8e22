// The byte formats of the four table files, shared by the converter, the
// editor and the table tool.  Readers work on a file's bytes and return values;
// each program decides for itself what a missing or damaged file means.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tablefile/limits.h"
// Table files are written through the replacement: writefileatomic.
#include "tablefile/replace.h"

// utf8.lxt: a 16-bit little-endian code and ten text bytes.
constexpr std::size_t mappingrecordsize = 12;

// html.lxt: two length-prefixed strings of at most 15 bytes.
constexpr std::size_t tagrecordsize = 32;
constexpr std::size_t tagfieldsize = 15;

// table.lxt and htmlesc.lxt: the first 255 bytes of a line are kept.
constexpr std::size_t linelimit = stringlimit;

struct MappingRecord {
  std::uint16_t code = 0;
  std::array<std::uint8_t, mappingtextsize> text{};
};

struct TagRecord {
  std::string name;         // at most 15 bytes
  std::string replacement;  // at most 15 bytes
};

struct EntityLine {
  std::string name;
  std::string replacement;
};

enum class FileStatus {
  ok,
  missing,     // the file does not exist
  unreadable,  // it exists but cannot be opened or read
};

struct FileBytes {
  FileStatus status = FileStatus::missing;
  std::vector<std::uint8_t> bytes;
  std::string error;  // the system's reason when status is not ok
};

// Whole records in file order; a trailing incomplete record is not returned,
// its size is reported so a caller may warn about it.
struct MappingRead {
  std::vector<MappingRecord> records;
  std::size_t trailing = 0;
};
MappingRead parsemappings(std::span<const std::uint8_t> bytes);

// The converter's reading of a record's text: the non-zero bytes in order.
std::string mappingtext(const std::array<std::uint8_t, mappingtextsize> &text);

// The twelve bytes of a record; text beyond ten bytes is cut.
std::array<std::uint8_t, mappingrecordsize> encodemapping(std::uint16_t code, std::string_view text);
std::array<std::uint8_t, mappingrecordsize> encodemapping(const MappingRecord &record);

// Length bytes above 15 are taken as 15; a trailing incomplete record is ignored.
struct TagRead {
  std::vector<TagRecord> records;
  std::size_t trailing = 0;
};
TagRead parsetags(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, tagrecordsize> encodetag(std::string_view name, std::string_view replacement);

// Lines by the rules of table.lxt and htmlesc.lxt: LF ends a line, CR is
// dropped anywhere, the first 255 bytes of a line are kept, 0x1A ends the file.
std::vector<std::string> splitlines(std::span<const std::uint8_t> bytes);

// name;replacement at the first ";" (no ";": empty name, whole line as replacement).
EntityLine splitentity(std::string_view line);

FileBytes readfile(const std::filesystem::path &path);

// The encoding of the texts the four tables give, which the table tool writes
// into table.lxt as the line "encoding NAME" (lower case, so it never fits as
// a keyword): the converter, the editor and the console need to know what the
// bytes of a preset mean.  An older table.lxt holds no such line.
constexpr std::string_view encodingprefix = "encoding ";
bool isencodingline(std::string_view line);
// The name of the first encoding line, or "" when none.
std::string tableencoding(const std::vector<std::string> &keywordlines);
// The encoding the table.lxt in this folder names, or "" (no file, no line).
std::string folderencoding(const std::filesystem::path &folder);
// UTF-8 and UTF8, in any case.
bool isutf8encoding(std::string_view name);
// The Windows code page of an encoding line's name (UTF-8, ASCII, CP1252,
// Shift_JIS, ISO-8859-n, windows-nnnn, ...), 0 when it names none.
constexpr std::uint32_t utf8codepage = 65001;
constexpr std::uint32_t asciicodepage = 20127;
std::uint32_t encodingcodepage(std::string_view name);
