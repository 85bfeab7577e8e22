/*
 * Keeps the code-point table in memory as one slot per code and turns it into file bytes, list
 * cells and back. Loading spreads the file's records over the slots by code; saving walks the
 * slots upwards and writes out the used ones, so records come out sorted and without duplicates.
 * The cell functions only read a slot, and accepttext makes a new one from edited text.
 */
#include "editor/mapping.h"

#include <algorithm>
#include <cstring>

#include <QFile>
#include <QStringList>

namespace {

// The edit box holds 15 units, of which the last is the terminating zero.
constexpr qsizetype edittextunits = 14;

}  // namespace

bool slotinuse(const MappingSlot &slot) { return slot[0] != 0; }

void loadmappings(MappingTable &table, std::span<const std::uint8_t> bytes) {
  table.slots.fill(MappingSlot{});
  MappingRead read = parsemappings(bytes);
  for (const MappingRecord &record : read.records) table.slots[record.code] = record.text;
  // A record cut off inside its text still names its code.  The rest of the
  // slot is zeroed so the text never mixes with an earlier record's bytes.
  if (read.trailing > 2) {
    // Five trailing bytes 41 00 61 62 63 give code 65 and the text "abc". The copy fits the slot
    // as long as trailing stays below a whole record of 12 bytes.
    const std::uint8_t *p = bytes.data() + bytes.size() - read.trailing;
    MappingSlot &slot = table.slots[static_cast<std::uint16_t>(p[0] | (p[1] << 8))];
    slot.fill(0);
    std::memcpy(slot.data(), p + 2, read.trailing - 2);
  }
}

std::vector<std::uint8_t> savemappings(const MappingTable &table) {
  std::vector<std::uint8_t> out;
  // The counter is wider than 16 bits, since a 16-bit one would wrap from 65535 to 0 and never
  // reach mappingslots.
  for (std::size_t code = 0; code < mappingslots; ++code) {
    if (!slotinuse(table.slots[code])) continue;
    MappingRecord record;
    record.code = static_cast<std::uint16_t>(code);
    record.text = table.slots[code];
    auto bytes = encodemapping(record);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::vector<std::uint16_t> usedcodes(const MappingTable &table) {
  std::vector<std::uint16_t> codes;
  for (std::size_t code = 0; code < mappingslots; ++code)
    if (slotinuse(table.slots[code])) codes.push_back(static_cast<std::uint16_t>(code));
  return codes;
}

std::string loadtable(MappingTable &table, const std::filesystem::path &path) {
  FileBytes file = readfile(path);
  // Has to return before loadmappings, which clears the table first.
  if (file.status == FileStatus::unreadable) return file.error;
  loadmappings(table, file.bytes);
  return std::string();
}

std::string savetable(const MappingTable &table, const std::filesystem::path &path) {
  std::vector<std::uint8_t> bytes = savemappings(table);
  return writefileatomic(path, bytes);
}

QString indexcell(std::uint16_t code) { return QString::number(code); }

QString unicodecell(std::uint16_t code) { return QString(QChar(code)); }

QString mappingcell(const MappingSlot &slot) {
  QString text;
  for (std::uint8_t b : slot) {
    if (b == 0) break;
    text.append(QChar(b));
  }
  return text;
}

QString hexcell(const MappingSlot &slot) {
  static const char digits[] = "0123456789abcdef";
  QString text = QStringLiteral("0x");
  for (std::uint8_t b : slot) {
    // High half first: 0xc3 gives c, then 3.
    text.append(QLatin1Char(digits[b >> 4]));
    text.append(QLatin1Char(digits[b & 15]));
  }
  return text;
}

QString bytegroups(const MappingSlot &slot) {
  QStringList bytes;
  for (std::uint8_t b : slot) {
    if (b == 0) break;
    bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
  }
  return bytes.join(QLatin1Char(' '));
}

MappingSlot accepttext(const QString &text) {
  MappingSlot slot{};
  QString taken = text.left(edittextunits);
  // Of 12 units typed, taken keeps all 12 and n is 10, so the last two are dropped.
  qsizetype n = std::min<qsizetype>(taken.size(), static_cast<qsizetype>(mappingtextsize));
  for (qsizetype i = 0; i < n; ++i) slot[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(taken[i].unicode() & 0xFF);
  return slot;
}

std::filesystem::path filepath(const QString &path) {
#ifdef _WIN32
  // Wide characters carry a Windows path whole; a narrow string would go through the code page.
  return std::filesystem::path(path.toStdWString());
#else
  // The file system's own encoding of the name, as Qt's file classes use it.
  QByteArray name = QFile::encodeName(path);
  return std::filesystem::path(std::string(name.constData(), static_cast<std::size_t>(name.size())));
#endif
}
