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
  // The dialog speaks German, so its numbers are grouped the German way
  // whatever the user's locale.
  QLocale german(QLocale::German, QLocale::Germany);
  const char *format = counts.entries == 1 ? textentrycountone : textentrycount;
  return QString::fromUtf8(format).arg(german.toString(counts.entries), german.toString(counts.questions));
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
    entry.refusal = given.isEmpty() ? QString::fromUtf8(textnocode) : QString::fromUtf8(textbadcode).arg(given);
    return entry;
  }
  entry.code = *parsed;
  if (slotinuse(table.slots[entry.code])) {
    entry.refusal = QString::fromUtf8(textcodeinuse).arg(entryname(entry.code));
    return entry;
  }
  if (text.isEmpty()) {
    entry.refusal = QString::fromUtf8(textnotext);
    return entry;
  }
  EncodedText encoded = encodetext(text, encoding);
  if (encoded.refusal != Refusal::none) {
    entry.refusal = refusaltext(encoded, encoding);
    return entry;
  }
  // Latin-1 keeps the low byte of each character, which may be zero.
  if (!slotinuse(encoded.slot)) {
    entry.refusal = QString::fromUtf8(textzerobyte);
    return entry;
  }
  entry.slot = encoded.slot;
  return entry;
}

QString entryname(std::uint16_t code) {
  QString name = QString::number(code) + QStringLiteral(" (") + codepointname(code);
  // Control characters and surrogates show as nothing or as boxes.
  if (QChar(code).isPrint()) name += QStringLiteral(" „") + QChar(code) + QStringLiteral("“");
  return name + QLatin1Char(')');
}
