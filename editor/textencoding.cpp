#include "editor/textencoding.h"

#include "editor/resources/resources.h"
#include "tablefile/utf8.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include <QStringDecoder>
#include <QStringEncoder>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

// Qt's converter (ICU) for Shift_JIS in its Windows form: its single bytes
// 5C and 7E are the backslash and the tilde, and it has the NEC and IBM rows
// that the table preset's iconv conversion uses.
constexpr const char *cp932 = "Shift_JIS";
#ifdef _WIN32
constexpr UINT windowsshiftjis = 932;
#endif

// Windows-1252 from 80 to 9F; 0 marks the five bytes it leaves undefined.
// The rest of its bytes are Latin-1.
constexpr char16_t cp1252high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// Half-width katakana, the single bytes A1 to DF of Shift_JIS.
constexpr char32_t halfwidthfirst = 0xFF61;
constexpr char32_t halfwidthlast = 0xFF9F;

bool sjislead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool sjistrail(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

int hexvalue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of an escape \xNN at text[i], or -1 when there is none there.
// \x00 is no escape: a zero byte would end the text.
int escapeat(const QString &text, qsizetype i) {
  if (i + 4 > text.size() || text[i] != QLatin1Char('\\') || text[i + 1] != QLatin1Char('x')) return -1;
  int hi = hexvalue(text[i + 2].unicode()), lo = hexvalue(text[i + 3].unicode());
  if (hi < 0 || lo < 0 || (hi | lo) == 0) return -1;
  return hi * 16 + lo;
}

std::span<const std::uint8_t> slottext(const MappingSlot &slot) {
  std::size_t n = 0;
  while (n < slot.size() && slot[n] != 0) ++n;
  return {slot.data(), n};
}

// One UTF-8 sequence at the start of p, strictly: no overlong forms, no
// surrogates, nothing above U+10FFFF.  Returns its length, 0 when invalid.
int utf8sequence(std::span<const std::uint8_t> p, char32_t &code) {
  if (p.empty()) return 0;
  std::uint32_t decoded = 0;
  auto length = static_cast<int>(utf8decode(p, 0, decoded));
  code = decoded;
  return length;
}

// Qt built without ICU (as for Windows) has no Shift_JIS converter; the
// system's code page 932 serves there.
bool qtshiftjis() {
  static const bool available = QStringDecoder(cp932).isValid() && QStringEncoder(cp932).isValid();
  return available;
}

// One double-byte Shift_JIS character; 0 when the pair has no character.
char32_t sjispair(std::uint8_t lead, std::uint8_t trail) {
#ifdef _WIN32
  if (!qtshiftjis()) {
    const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    wchar_t wide[2];
    int n = MultiByteToWideChar(windowsshiftjis, MB_ERR_INVALID_CHARS, bytes, 2, wide, 2);
    return n == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF) ? wide[0] : 0;
  }
#endif
  QStringDecoder decoder(cp932, QStringDecoder::Flag::Stateless);
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  QString text = decoder(QByteArrayView(pair, 2));
  if (decoder.hasError() || text.size() != 1 || text[0] == QChar::ReplacementCharacter) return 0;
  return text[0].unicode();
}

struct Decoded {
  int length;  // 0: the first byte does not decode
  char32_t code;
};

// The character at the start of p (no zero bytes among them).
Decoded decodeone(TextEncoding encoding, std::span<const std::uint8_t> p) {
  std::uint8_t b = p[0];
  switch (encoding) {
  case TextEncoding::latin1: return {1, b};
  case TextEncoding::utf8: {
    char32_t code = 0;
    int length = utf8sequence(p, code);
    return {length, code};
  }
  case TextEncoding::windows1252:
    if (b >= 0x80 && b < 0xA0) return cp1252high[b - 0x80] ? Decoded{1, cp1252high[b - 0x80]} : Decoded{0, 0};
    return {1, b};
  case TextEncoding::shiftjis:
    if (b < 0x80) return {1, b};
    if (b >= 0xA1 && b <= 0xDF) return {1, halfwidthfirst + (b - 0xA1)};
    if (sjislead(b) && p.size() > 1 && sjistrail(p[1]) && encodingavailable(encoding))
      if (char32_t code = sjispair(b, p[1])) return {2, code};
    return {0, 0};
  }
  return {0, 0};
}

// Appends the bytes of code; false when the encoding has no such character.
bool encodeone(TextEncoding encoding, char32_t code, std::vector<std::uint8_t> &out) {
  if (code == 0) return false;  // a zero byte would end the text
  switch (encoding) {
  case TextEncoding::latin1:
    out.push_back(static_cast<std::uint8_t>(code & 0xFF));
    return true;
  case TextEncoding::utf8: {
    if (code >= 0xD800 && code <= 0xDFFF) return false;  // a lone surrogate
    QByteArray bytes = QString::fromUcs4(&code, 1).toUtf8();
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
  }
  case TextEncoding::windows1252:
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
      out.push_back(static_cast<std::uint8_t>(code));
      return true;
    }
    for (int i = 0; i < 32; ++i) {
      if (cp1252high[i] != 0 && cp1252high[i] == code) {
        out.push_back(static_cast<std::uint8_t>(0x80 + i));
        return true;
      }
    }
    return false;
  case TextEncoding::shiftjis: {
    if (code < 0x80) {
      out.push_back(static_cast<std::uint8_t>(code));
      return true;
    }
    if (code >= halfwidthfirst && code <= halfwidthlast) {
      out.push_back(static_cast<std::uint8_t>(0xA1 + (code - halfwidthfirst)));
      return true;
    }
    if (!encodingavailable(encoding) || code > 0xFFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    QByteArray bytes;
#ifdef _WIN32
    if (!qtshiftjis()) {
      const wchar_t wide = static_cast<wchar_t>(code);
      char pair[2];
      BOOL substituted = FALSE;
      int n = WideCharToMultiByte(windowsshiftjis, WC_NO_BEST_FIT_CHARS, &wide, 1, pair, 2, nullptr, &substituted);
      if (n != 2 || substituted) return false;
      bytes = QByteArray(pair, 2);
    }
#endif
    if (bytes.isEmpty()) {
      QStringEncoder encoder(cp932, QStringEncoder::Flag::Stateless);
      bytes = encoder(QString(QChar(static_cast<char16_t>(code))));
      if (encoder.hasError()) return false;
    }
    // A converter falls back to look-alikes (the yen sign to 5C) or to a
    // substitute; only a pair that reads back as the same character counts.
    if (bytes.size() != 2) return false;
    auto lead = static_cast<std::uint8_t>(bytes[0]), trail = static_cast<std::uint8_t>(bytes[1]);
    if (!sjislead(lead) || !sjistrail(trail) || sjispair(lead, trail) != code) return false;
    out.push_back(lead);
    out.push_back(trail);
    return true;
  }
  }
  return false;
}

void appendcode(QString &out, char32_t code) {
  if (code > 0xFFFF) {
    out.append(QString::fromUcs4(&code, 1));
  } else {
    out.append(QChar(static_cast<char16_t>(code)));
  }
}

void appendescape(QString &out, std::uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  out.append(QLatin1String("\\x"));
  out.append(QLatin1Char(digits[b >> 4]));
  out.append(QLatin1Char(digits[b & 15]));
}

// Whether the bytes after a backslash would make it read as an escape.
bool escapefollows(std::span<const std::uint8_t> rest) {
  if (rest.size() < 3 || rest[0] != 'x') return false;
  int hi = hexvalue(rest[1]), lo = hexvalue(rest[2]);
  return hi >= 0 && lo >= 0 && (hi | lo) != 0;
}

}  // namespace

QString encodingname(TextEncoding encoding) {
  switch (encoding) {
  case TextEncoding::latin1: return QStringLiteral("Latin-1");
  case TextEncoding::utf8: return QStringLiteral("UTF-8");
  case TextEncoding::windows1252: return QStringLiteral("Windows-1252");
  case TextEncoding::shiftjis: return QStringLiteral("Shift_JIS (CP932)");
  }
  return QString();
}

bool encodingavailable(TextEncoding encoding) {
#ifdef _WIN32
  return encoding != TextEncoding::shiftjis || qtshiftjis() || IsValidCodePage(windowsshiftjis);
#else
  return encoding != TextEncoding::shiftjis || qtshiftjis();
#endif
}

namespace {

// Whether every text is Shift_JIS (ASCII, half-width katakana and
// double-byte pairs) with at least one pair, and whether any text has a
// byte of 80 to 9F, the bytes Latin-1 has only control characters for.
struct ByteLook {
  bool shiftjis = true;
  bool pairs = false;
  bool c1 = false;
};

ByteLook lookatbytes(const MappingTable &table) {
  ByteLook look;
  for (const MappingSlot &slot : table.slots) {
    std::span<const std::uint8_t> text = slottext(slot);
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::uint8_t b = text[i];
      look.c1 = look.c1 || (b >= 0x80 && b <= 0x9F);
      if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) continue;
      if (sjislead(b) && i + 1 < text.size() && sjistrail(text[i + 1])) {
        look.pairs = true;
        ++i;
        continue;
      }
      look.shiftjis = false;
    }
  }
  return look;
}

}  // namespace

TextEncoding detectencoding(const MappingTable &table) {
  bool high = false, utf8 = true;
  for (const MappingSlot &slot : table.slots) {
    std::span<const std::uint8_t> text = slottext(slot);
    for (std::size_t i = 0; utf8 && i < text.size();) {
      char32_t code = 0;
      int length = utf8sequence(text.subspan(i), code);
      if (length == 0) utf8 = false;
      high = high || length > 1;
      i += static_cast<std::size_t>(std::max(length, 1));
    }
    if (!utf8) break;
  }
  if (utf8) return high ? TextEncoding::utf8 : TextEncoding::latin1;
  // The code-page presets: their texts are no UTF-8.
  ByteLook look = lookatbytes(table);
  if (look.shiftjis && look.pairs && encodingavailable(TextEncoding::shiftjis)) return TextEncoding::shiftjis;
  if (look.c1) return TextEncoding::windows1252;
  return TextEncoding::latin1;
}

QString decodeslot(const MappingSlot &slot, TextEncoding encoding) {
  if (encoding == TextEncoding::latin1) return mappingcell(slot);
  std::span<const std::uint8_t> text = slottext(slot);
  QString out;
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decodeone(encoding, text.subspan(i));
    if (d.length == 0 || (d.code == '\\' && escapefollows(text.subspan(i + 1)))) {
      appendescape(out, text[i]);
      ++i;
      continue;
    }
    appendcode(out, d.code);
    i += static_cast<std::size_t>(d.length);
  }
  return out;
}

EncodedText encodetext(const QString &text, TextEncoding encoding) {
  EncodedText result;
  if (encoding == TextEncoding::latin1) {
    // Each character is one byte of its own value, so a character above
    // U+00FF has none; its low eight bits would be another character.
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i].unicode() <= 0xFF) continue;
      result.refusal = Refusal::unencodable;
      result.character = text[i].unicode();
      if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        result.character = QChar::surrogateToUcs4(text[i], text[i + 1]);
      return result;
    }
    result.slot = accepttext(text);
    return result;
  }
  std::vector<std::uint8_t> bytes;
  for (qsizetype i = 0; i < text.size();) {
    if (int b = escapeat(text, i); b >= 0) {
      bytes.push_back(static_cast<std::uint8_t>(b));
      i += 4;
      continue;
    }
    char32_t code = text[i].unicode();
    qsizetype units = 1;
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(text[i], text[i + 1]);
      units = 2;
    }
    if (!encodeone(encoding, code, bytes)) {
      result.refusal = Refusal::unencodable;
      result.character = code;
      return result;
    }
    i += units;
  }
  if (bytes.size() > mappingtextsize) {
    result.refusal = Refusal::toolong;
    result.length = static_cast<int>(bytes.size());
    return result;
  }
  if (!bytes.empty()) std::memcpy(result.slot.data(), bytes.data(), bytes.size());
  return result;
}

EncodedText acceptedit(const MappingSlot &before, const QString &typed, TextEncoding encoding) {
  if (encoding != TextEncoding::latin1 && typed == decodeslot(before, encoding)) {
    EncodedText kept;
    kept.slot = before;
    return kept;
  }
  return encodetext(typed, encoding);
}

int editboxunits(TextEncoding encoding) {
  return encoding == TextEncoding::latin1 ? 15 : 4 * static_cast<int>(mappingtextsize);
}

QString refusaltext(const EncodedText &encoded, TextEncoding encoding) {
  switch (encoded.refusal) {
  case Refusal::none: return QString();
  case Refusal::unencodable:
    return uitext(textunencodable)
        .arg(QString::fromUcs4(&encoded.character, 1), codepointname(encoded.character), encodingname(encoding));
  case Refusal::toolong:
    return uitext(texttoolong).arg(encodingname(encoding)).arg(encoded.length).arg(mappingtextsize);
  }
  return QString();
}

QString codepointname(char32_t code) {
  return QStringLiteral("U+") + QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}
