#include "editor/tableedit.h"

#include "editor/resources/resources.h"

#include <algorithm>

#include <QLocale>

namespace {

constexpr std::uint32_t lastcode = mappingslots - 1;

bool asciidigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Digits of the given base only, up to the last code.
std::optional<std::uint16_t> number(QStringView digits, int base) {
  if (digits.isEmpty()) return std::nullopt;
  std::uint32_t value = 0;
  for (QChar c : digits) {
    int d = -1;
    if (asciidigit(c)) d = c.unicode() - '0';
    else if (base == 16 && c >= QLatin1Char('a') && c <= QLatin1Char('f')) d = c.unicode() - 'a' + 10;
    else if (base == 16 && c >= QLatin1Char('A') && c <= QLatin1Char('F')) d = c.unicode() - 'A' + 10;
    if (d < 0 || d >= base) return std::nullopt;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    if (value > lastcode) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

bool questionentry(std::uint16_t code, const MappingSlot &slot) {
  return code != '?' && slot[0] == '?' && slot[1] == 0;
}

EntryCounts countentries(const MappingTable &table) {
  EntryCounts counts;
  for (std::size_t code = 0; code < mappingslots; ++code) {
    const MappingSlot &slot = table.slots[code];
    if (!slotinuse(slot)) continue;
    ++counts.entries;
    if (questionentry(static_cast<std::uint16_t>(code), slot)) ++counts.questions;
  }
  return counts;
}

QString counttext(const EntryCounts &counts) {
  // Numbers grouped as the user's language groups them.
  QLocale locale;
  const char *format = counts.entries == 1 ? textentrycountone : textentrycount;
  return uitext(format).arg(locale.toString(counts.entries), locale.toString(counts.questions));
}

std::vector<std::uint16_t> listcodes(const MappingTable &table, bool questionsonly) {
  std::vector<std::uint16_t> codes;
  for (std::size_t code = 0; code < mappingslots; ++code) {
    const MappingSlot &slot = table.slots[code];
    auto c = static_cast<std::uint16_t>(code);
    if (questionsonly ? questionentry(c, slot) : slotinuse(slot)) codes.push_back(c);
  }
  return codes;
}

std::optional<std::uint16_t> parsecode(const QString &text) {
  // A single character is itself, blanks included, unless it is a digit.
  if (text.size() == 1 && !asciidigit(text[0])) return text[0].unicode();
  QString t = text.trimmed();
  if (t.size() == 1 && !asciidigit(t[0])) return t[0].unicode();
  if (t.size() == 2 && t[0].isHighSurrogate() && t[1].isLowSurrogate()) return std::nullopt;  // above U+FFFF
  if (t.startsWith(QLatin1String("U+"), Qt::CaseInsensitive) || t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    return number(QStringView(t).mid(2), 16);
  return number(t, 10);
}

int nearestrow(const std::vector<std::uint16_t> &codes, std::uint16_t code) {
  if (codes.empty()) return -1;
  auto it = std::lower_bound(codes.begin(), codes.end(), code);
  if (it == codes.end()) --it;
  return static_cast<int>(it - codes.begin());
}

NewEntry checknewentry(const MappingTable &table, const QString &code, const QString &text, TextEncoding encoding) {
  NewEntry entry;
  std::optional<std::uint16_t> parsed = parsecode(code);
  if (!parsed) {
    QString given = code.trimmed();
    entry.refusal = given.isEmpty() ? uitext(textnocode) : uitext(textbadcode).arg(given);
    return entry;
  }
  entry.code = *parsed;
  // The converter looks up no text for these: code 0 ends a C string, and a
  // surrogate is half of a pair, never a character of its own.
  if (entry.code == 0 || (entry.code >= 0xD800 && entry.code <= 0xDFFF)) {
    entry.refusal = uitext(textnocharacter).arg(codepointname(entry.code));
    return entry;
  }
  if (slotinuse(table.slots[entry.code])) {
    entry.refusal = uitext(textcodeinuse).arg(entryname(entry.code));
    return entry;
  }
  if (text.isEmpty()) {
    entry.refusal = uitext(textnotext);
    return entry;
  }
  EncodedText encoded = encodetext(text, encoding);
  if (encoded.refusal != Refusal::none) {
    entry.refusal = refusaltext(encoded, encoding);
    return entry;
  }
  // Latin-1 keeps the low byte of each character, which may be zero.
  if (!slotinuse(encoded.slot)) {
    entry.refusal = uitext(textzerobyte);
    return entry;
  }
  entry.slot = encoded.slot;
  return entry;
}

QString entryname(std::uint16_t code) {
  // Control characters and surrogates show as nothing or as boxes.
  if (!QChar(code).isPrint()) return QString::number(code) + QStringLiteral(" (") + codepointname(code) + QLatin1Char(')');
  return uitext(textentryname).arg(QString::number(code), codepointname(code), QString(QChar(code)));
}

bool sameslot(const MappingSlot &a, const MappingSlot &b) {
  if (!slotinuse(a) || !slotinuse(b)) return slotinuse(a) == slotinuse(b);
  return a == b;
}

bool tablechanged(const MappingTable &opened, const MappingTable &mine) {
  for (std::size_t code = 0; code < mappingslots; ++code)
    if (!sameslot(opened.slots[code], mine.slots[code])) return true;
  return false;
}

std::vector<std::uint16_t> mergeconflicts(const MappingTable &opened, const MappingTable &mine, const MappingTable &now) {
  std::vector<std::uint16_t> codes;
  for (std::size_t code = 0; code < mappingslots; ++code) {
    const MappingSlot &was = opened.slots[code], &mineslot = mine.slots[code], &nowslot = now.slots[code];
    if (!sameslot(was, mineslot) && !sameslot(was, nowslot) && !sameslot(mineslot, nowslot))
      codes.push_back(static_cast<std::uint16_t>(code));
  }
  return codes;
}

void mergetable(MappingTable &now, const MappingTable &opened, const MappingTable &mine, bool keepmine) {
  for (std::size_t code = 0; code < mappingslots; ++code) {
    const MappingSlot &was = opened.slots[code], &mineslot = mine.slots[code];
    if (sameslot(was, mineslot)) continue;
    bool conflict = !sameslot(was, now.slots[code]);
    if (!conflict || keepmine) now.slots[code] = mineslot;
  }
}

int changedslots(const MappingTable &a, const MappingTable &b) {
  int n = 0;
  for (std::size_t code = 0; code < mappingslots; ++code)
    if (!sameslot(a.slots[code], b.slots[code])) ++n;
  return n;
}

void historyrecord(EditHistory &history, const SlotChange &change) {
  history.changes.resize(history.done);
  history.changes.push_back(change);
  history.done = history.changes.size();
}

bool canundo(const EditHistory &history) { return history.done > 0; }

bool canredo(const EditHistory &history) { return history.done < history.changes.size(); }

std::optional<SlotChange> historyundo(EditHistory &history, MappingTable &table) {
  if (!canundo(history)) return std::nullopt;
  const SlotChange &change = history.changes[--history.done];
  table.slots[change.code] = change.before;
  return change;
}

std::optional<SlotChange> historyredo(EditHistory &history, MappingTable &table) {
  if (!canredo(history)) return std::nullopt;
  const SlotChange &change = history.changes[history.done++];
  table.slots[change.code] = change.after;
  return change;
}

namespace {

// A record as the converter or the editor writes it: a code that is a
// character, and a text that is shorter than the ten bytes (a character's
// bytes or a short transliteration) with zero bytes only after it.  Bytes
// of another format fill all ten nearly always.
bool plausiblerecord(const MappingRecord &record) {
  if (record.code >= 0xD800 && record.code <= 0xDFFF) return false;
  std::size_t n = 0;
  while (n < record.text.size() && record.text[n] != 0) ++n;
  if (n == record.text.size()) return false;
  for (std::size_t i = n; i < record.text.size(); ++i)
    if (record.text[i] != 0) return false;
  return true;
}

}  // namespace

FileCheck checktablefile(const QString &name, bool exists, std::span<const std::uint8_t> bytes) {
  FileCheck check;
  if (!exists) {
    check.look = FileLook::missing;
    return check;
  }
  static const char *const others[] = {"html.lxt", "table.lxt", "htmlesc.lxt", "names.lxt", "templates.lxt"};
  for (const char *other : others)
    if (name.compare(QLatin1String(other), Qt::CaseInsensitive) == 0) check.look = FileLook::othertable;
  MappingRead read = parsemappings(bytes);
  check.trailing = read.trailing;
  if (check.look == FileLook::table) {
    // A file the converter wrote is whole records; a run killed at the
    // wrong moment, or an old editor, may leave one cut-off record, which
    // is said apart.  More than a few odd records mean another format.
    std::size_t odd = 0;
    // A record whose text is empty is no entry at all, whatever follows.
    std::size_t used = 0;
    for (const MappingRecord &record : read.records) {
      if (record.text[0] == 0) continue;
      ++used;
      if (!plausiblerecord(record)) ++odd;
    }
    bool nowhole = read.records.empty() && read.trailing > 0;
    if (nowhole || odd * 10 > used) check.look = FileLook::notrecords;
  }
  return check;
}

std::optional<TextEncoding> namedencoding(std::string_view name) {
  QString n = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed().toLower();
  n.remove(QLatin1Char('-'));
  n.remove(QLatin1Char('_'));
  if (n == QLatin1String("utf8")) return TextEncoding::utf8;
  if (n == QLatin1String("cp1252") || n == QLatin1String("windows1252")) return TextEncoding::windows1252;
  if (n == QLatin1String("cp932") || n == QLatin1String("shiftjis") || n == QLatin1String("sjis") ||
      n == QLatin1String("windows31j") || n == QLatin1String("ms932"))
    return encodingavailable(TextEncoding::shiftjis) ? std::optional(TextEncoding::shiftjis) : std::nullopt;
  // ASCII is a part of Latin-1, whose byte-for-byte reading shows it exactly.
  if (n == QLatin1String("ascii") || n == QLatin1String("usascii") || n == QLatin1String("latin1") ||
      n == QLatin1String("iso88591"))
    return TextEncoding::latin1;
  return std::nullopt;
}
