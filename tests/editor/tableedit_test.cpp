// The list dialog's rules without a window: how bytes read and are written
// in each encoding, the "?" records and the counts, finding a code, new
// entries, and the rows of the model as entries come and go.
#include "tests/editor/records.h"
#include "editor/mapping.h"
#include "editor/mappingmodel.h"
#include "editor/resources/resources.h"
#include "editor/tableedit.h"
#include "editor/textencoding.h"

#include <QAbstractItemModelTester>
#include <QtTest>

// Drives the rules behind the list dialog with small tables built from code and byte pairs, and
// compares the results as bytes, texts or rows. Most tests are pairs: a _data slot fills a table
// of cases, and the slot of the same name fetches one case per run, calls the function and
// compares. Decoding and encoding are checked against each other as well as against fixed values,
// and the model tests change the table first and then tell the model. The expected messages are
// German, so main sets the language before a test runs. The metatype declarations let these types
// be columns of a case table.
Q_DECLARE_METATYPE(TextEncoding)
Q_DECLARE_METATYPE(Refusal)

namespace {


// Gives the full ten bytes, zeros included, so expected values have to go through padded before
// they are compared.
QByteArray bytesof(const MappingSlot &s) {
  return QByteArray(reinterpret_cast<const char *>(s.data()), static_cast<qsizetype>(s.size()));
}

// The ten bytes a text of up to ten bytes fills.
QByteArray padded(const QByteArray &b) { return b.leftJustified(10, '\0'); }

// For expected texts written as UTF-8 literals. It reads up to the first zero byte, so cases with
// a zero character build their QString from a QChar instead.
QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// One slot to fill. A literal given as bytes ends at its first zero; a case with a zero inside
// must build a QByteArray with its length. Bytes past the tenth are ignored by slotof.
struct Entry {
  std::uint16_t code;
  QByteArray bytes;
};
using Entries = QList<Entry>;

// Codes that are not listed stay free. If a code is listed twice, the later entry overwrites the
// slot.
std::unique_ptr<MappingTable> tableof(const Entries &entries) {
  auto table = std::make_unique<MappingTable>();
  for (const Entry &e : entries) table->slots[e.code] = slotof(e.bytes);
  return table;
}

// Whether Shift_JIS can be converted depends on the system the tests run on, so cases that need it
// ask here first and are skipped or expect another result.
bool shiftjismissing() { return !encodingavailable(TextEncoding::shiftjis); }

}  // namespace

Q_DECLARE_METATYPE(Entries)

class TestTableEdit : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void detect_data();
  void detect();
  void decode_data();
  void decode();
  void shiftjispairs();
  void encode_data();
  void encode();
  // Some slots bear the name of the function they test. Inside the class that name means the slot,
  // so the calls need leading colons to reach the function.
  void acceptedit_data();
  void acceptedit();
  void refusals_data();
  void refusals();
  void counts();
  void counttext_data();
  void counttext();
  void parsecode_data();
  void parsecode();
  void nearestrow_data();
  void nearestrow();
  void newentry_data();
  void newentry();
  void merge_data();
  void merge();
  void history();
  void filecheck_data();
  void filecheck();
  void namedencoding_data();
  void namedencoding();
  void modelrows();
  void modelencoding();
};

// The cases fix the order of the choice. Bytes above 7F that are valid UTF-8 in every text give
// UTF-8; a single text that breaks it rules UTF-8 out for the whole table. After that, bytes of 80
// to 9F decide between Latin-1 and the other two, and Shift_JIS needs each text to split into its
// characters.
void TestTableEdit::detect_data() {
  QTest::addColumn<Entries>("entries");
  QTest::addColumn<TextEncoding>("encoding");

  const auto latin1 = TextEncoding::latin1, utf8 = TextEncoding::utf8, cp1252 = TextEncoding::windows1252,
             sjis = shiftjismissing() ? TextEncoding::latin1 : TextEncoding::shiftjis;
  QTest::newRow("empty table") << Entries{} << latin1;
  // ASCII reads the same in all four encodings, so it is no evidence and the choice stays at
  // Latin-1.
  QTest::newRow("ascii and ? only") << Entries{{0x41, "A"}, {0xE4, "?"}} << latin1;
  QTest::newRow("utf-8") << Entries{{0x41, "A"}, {0xE4, "\xC3\xA4"}, {0x20AC, "\xE2\x82\xAC"}} << utf8;
  QTest::newRow("four-byte sequence") << Entries{{0x263A, "\xF0\x9F\x98\x80"}} << utf8;
  // C3 A4 alone would pass as UTF-8, but the lone FC in another slot cannot, and neither text has
  // a byte of 80 to 9F.
  QTest::newRow("one latin-1 byte among utf-8") << Entries{{0xE4, "\xC3\xA4"}, {0xFC, "\xFC"}} << latin1;
  // Nine letters and C3 fill the slot, so the second byte of the sequence has no room. A sequence
  // has to be complete within its own ten bytes.
  QTest::newRow("sequence cut at ten bytes") << Entries{{0xE4, "\xC3\xA4"}, {0x42, "aaaaaaaaa\xC3"}} << latin1;
  // C0 AF would spell the slash, 2F, in two bytes where one is enough; UTF-8 forbids such forms.
  QTest::newRow("overlong form") << Entries{{0x2F, "\xC0\xAF"}} << latin1;
  // Not UTF-8, and with bytes of 80 to 9F, which Latin-1 has no letters for.
  QTest::newRow("surrogate") << Entries{{0xD800, "\xED\xA0\x80"}} << cp1252;
  // The four bytes work out to 0x110000, one past the last code point.
  QTest::newRow("above U+10FFFF") << Entries{{0x41, "\xF4\x90\x80\x80"}} << cp1252;
  QTest::newRow("lone continuation byte") << Entries{{0x41, "\x80"}} << cp1252;
  QTest::newRow("latin-1 bytes only") << Entries{{0xE4, "\xE4"}, {0xDF, "\xDF"}} << latin1;
  // The presets as the table tool builds them.
  QTest::newRow("cp1252 preset") << Entries{{0xE4, "\xE4"}, {0x201E, "\x84"}, {0x20AC, "\x80"}, {0x101, "a"}} << cp1252;
  // 82 A0 and 93 FA are whole pairs and B1 is a single-byte katakana, so each text splits cleanly;
  // 82 and 93 lie in the range that speaks against Latin-1.
  QTest::newRow("shift_jis preset")
      << Entries{{0x3042, "\x82\xA0"}, {0x65E5, "\x93\xFA"}, {0xFF71, "\xB1"}, {0xE4, "a"}} << sjis;
  // 93 is a lead byte with nothing after it. One such text rules out Shift_JIS, and as 82 and 93
  // are letters or signs in Windows-1252, that is chosen.
  QTest::newRow("shift_jis pair cut") << Entries{{0x3042, "\x82\xA0"}, {0x65E5, "\x93"}} << cp1252;
  // E4 alone is a lead byte without its trail, so Shift_JIS is out, and with no byte of 80 to 9F
  // there is no reason to leave Latin-1.
  QTest::newRow("shift_jis lead without trail, no C1") << Entries{{0x3042, "\xE0\xA0"}, {0xE4, "\xE4"}} << latin1;
  QTest::newRow("ascii preset") << Entries{{0xE4, "ae"}, {0x201E, "\""}} << latin1;
  // Only a text counts, which ends at its first zero byte.
  QTest::newRow("bytes after a zero") << Entries{{0xE4, QByteArray("\xC3\xA4\0\xFF", 4)}} << utf8;
  // The slot of 0x41 starts with a zero and so has no text; its FF must not spoil the UTF-8 of the
  // other entry.
  QTest::newRow("free slot's bytes") << Entries{{0xE4, "\xC3\xA4"}, {0x41, QByteArray("\0\xFF", 2)}} << utf8;
}

void TestTableEdit::detect() {
  QFETCH(Entries, entries);
  QTEST(detectencoding(*tableof(entries)), "encoding");
}

void TestTableEdit::decode_data() {
  QTest::addColumn<TextEncoding>("encoding");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");

  const auto latin1 = TextEncoding::latin1, utf8 = TextEncoding::utf8, cp1252 = TextEncoding::windows1252,
             sjis = TextEncoding::shiftjis;
  QTest::newRow("latin-1 byte") << latin1 << QByteArray("\xE4") << u("ä");
  // Each byte is a character of its own: C3 is Ã and A4 is ¤.
  QTest::newRow("latin-1 reads utf-8 byte by byte") << latin1 << QByteArray("\xC3\xA4") << u("Ã¤");
  QTest::newRow("latin-1 control byte") << latin1 << QByteArray("\x80") << QString(QChar(0x80));
  // The four bytes are a backslash, x, E and 4. Latin-1 has a character for each byte value, so it
  // needs no escapes and shows them as they are.
  QTest::newRow("latin-1 backslash escape stays") << latin1 << QByteArray("\\xE4") << u("\\xE4");

  QTest::newRow("utf-8 two bytes") << utf8 << QByteArray("\xC3\xA4") << u("ä");
  QTest::newRow("utf-8 three bytes") << utf8 << QByteArray("\xE2\x82\xAC") << u("€");
  QTest::newRow("utf-8 four bytes") << utf8 << QByteArray("\xF0\x9F\x98\x80") << u("😀");
  // Three kana of three bytes and one letter make exactly ten bytes, so the slot has no closing
  // zero and reading must stop at its end.
  QTest::newRow("utf-8 ten bytes") << utf8 << QByteArray("\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86x") << u("あいうx");
  QTest::newRow("utf-8 lone byte") << utf8 << QByteArray("\xE4") << u("\\xE4");
  // E2 announces three bytes and only two are there. Each byte of the broken sequence gets its own
  // escape, so none is lost when the text is typed back.
  QTest::newRow("utf-8 cut sequence") << utf8 << QByteArray("a\xE2\x82") << u("a\\xE2\\x82");
  // The literal is split because the compiler would otherwise take the b as a further hex digit of
  // the escape.
  QTest::newRow("utf-8 bad byte inside") << utf8 << QByteArray("a\xC3" "b") << u("a\\xC3b");
  QTest::newRow("utf-8 overlong") << utf8 << QByteArray("\xC0\xAF") << u("\\xC0\\xAF");
  QTest::newRow("utf-8 surrogate") << utf8 << QByteArray("\xED\xA0\x80") << u("\\xED\\xA0\\x80");
  QTest::newRow("utf-8 text ends at a zero") << utf8 << QByteArray("a\0\xE4", 3) << u("a");
  QTest::newRow("utf-8 plain backslash") << utf8 << QByteArray("\\") << u("\\");
  // A backslash is escaped only where x and two hex digits follow it. Here the second one is
  // followed by x alone, so both stay plain.
  QTest::newRow("utf-8 backslash before a backslash") << utf8 << QByteArray("\\\\x") << u("\\\\x");
  // Bytes that read like an escape show their backslash escaped, so the
  // shown text means one thing only.
  QTest::newRow("utf-8 escape-like bytes") << utf8 << QByteArray("\\xE4") << u("\\x5CxE4");
  QTest::newRow("utf-8 escape-like lower case") << utf8 << QByteArray("\\xab") << u("\\x5Cxab");
  // A text cannot hold a zero byte, so this spelling is never read as an escape and its backslash
  // needs no protection.
  QTest::newRow("utf-8 \\x00 is no escape") << utf8 << QByteArray("\\x00") << u("\\x00");
  QTest::newRow("utf-8 \\x with one digit") << utf8 << QByteArray("\\xE") << u("\\xE");

  QTest::newRow("1252 euro") << cp1252 << QByteArray("\x80") << u("€");
  QTest::newRow("1252 quotes") << cp1252 << QByteArray("\x84\x93\x94") << u("„“”");
  QTest::newRow("1252 Y diaeresis") << cp1252 << QByteArray("\x9F") << u("Ÿ");
  QTest::newRow("1252 latin-1 part") << cp1252 << QByteArray("\xE4\xA0\xFF") << u("ä\u00A0ÿ");
  // Windows-1252 leaves these five bytes without a character. They appear as escapes, not as the
  // control characters Latin-1 would give.
  QTest::newRow("1252 undefined bytes") << cp1252 << QByteArray("\x81\x8D\x8F\x90\x9D") << u("\\x81\\x8D\\x8F\\x90\\x9D");

  QTest::newRow("sjis hiragana") << sjis << QByteArray("\x82\xA0\x82\xA2") << u("あい");
  QTest::newRow("sjis kanji") << sjis << QByteArray("a\x88\x9F") << u("a亜");
  // Some Shift_JIS tables read 5C and 7E as the yen sign and the overline. Here both stay ASCII,
  // which the escapes with their backslash depend on.
  QTest::newRow("sjis backslash and tilde are ascii") << sjis << QByteArray("\\~") << u("\\~");
  QTest::newRow("sjis half-width katakana") << sjis << QByteArray("\xA1\xB1\xDF") << u("｡ｱﾟ");
  QTest::newRow("sjis nec row") << sjis << QByteArray("\x87\x40") << u("①");
  QTest::newRow("sjis full-width backslash") << sjis << QByteArray("\x81\x5F") << u("＼");
  // The second byte of this pair is 5C, the code of the backslash. The text must be split into
  // pairs before anything looks for a backslash.
  QTest::newRow("sjis trail byte 5C") << sjis << QByteArray("\x95\x5C") << u("表");
  QTest::newRow("sjis single bytes it lacks") << sjis << QByteArray("\x80\xA0\xFD\xFE\xFF") << u("\\x80\\xA0\\xFD\\xFE\\xFF");
  QTest::newRow("sjis lead byte at the end") << sjis << QByteArray("a\x82") << u("a\\x82");
  // A trail byte starts at 40, so the blank, 20, cannot complete the pair: only 82 is escaped and
  // the blank is read as itself.
  QTest::newRow("sjis lead byte before a blank") << sjis << QByteArray("\x82 ") << u("\\x82 ");
  // 85 40 has the form of a pair but no character. Only the lead is escaped, and reading goes on
  // at 40, which is the at sign.
  QTest::newRow("sjis unassigned pair") << sjis << QByteArray("\x85\x40") << u("\\x85@");
}

void TestTableEdit::decode() {
  QFETCH(TextEncoding, encoding);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  if (encoding == TextEncoding::shiftjis && shiftjismissing()) QSKIP("Qt has no Shift_JIS converter here");
  MappingSlot slot = slotof(bytes);
  QCOMPARE(decodeslot(slot, encoding), shown);
  // What is shown, typed again, gives the same bytes.
  EncodedText again = encodetext(shown, encoding);
  QCOMPARE(again.refusal, Refusal::none);
  // Bytes behind the first zero are not shown and so cannot come back from the typed text. The
  // expected bytes are cut there: a 00 E4 has to return as a alone.
  QByteArray text = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
  QCOMPARE(bytesof(again.slot), padded(text));
}

// Every double-byte pair, through Qt's converter or the system's: a pair
// that shows a character gives a pair of that character when it is typed
// (CP932 has a few characters twice, in the NEC and IBM rows), and the
// common ones are there.
void TestTableEdit::shiftjispairs() {
  // The single cases skip where the converter is missing; this test fails there, so a system
  // without Shift_JIS does not go unnoticed.
  QVERIFY(!shiftjismissing());
  int characters = 0;
  // Lead bytes are 81 to 9F and E0 to FC; the values between are single-byte characters. With the
  // 188 trail bytes from 40 to FC without 7F, 60 leads give 11280 pairs.
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      QByteArray pair;
      pair.append(static_cast<char>(lead));
      pair.append(static_cast<char>(trail));
      QString shown = decodeslot(slotof(pair), TextEncoding::shiftjis);
      // A pair without a character is shown starting with its escaped lead byte, so it is left out
      // of the count.
      if (shown.startsWith(QLatin1String("\\x"))) continue;
      ++characters;
      EncodedText again = encodetext(shown, TextEncoding::shiftjis);
      QCOMPARE(again.refusal, Refusal::none);
      // The shown characters are compared, not the bytes, because a character that CP932 has twice
      // may come back as its other pair.
      QCOMPARE(decodeslot(again.slot, TextEncoding::shiftjis), shown);
    }
  }
  // JIS X 0208's 6,879 characters and the NEC and IBM rows.
  QVERIFY2(characters >= 7000, qPrintable(QString::number(characters)));
  // The loop would also pass if both directions were wrong in the same way; these three known
  // pairs tie the table to real characters.
  QCOMPARE(decodeslot(slotof(QByteArray("\x82\xA0")), TextEncoding::shiftjis), u("あ"));
  QCOMPARE(decodeslot(slotof(QByteArray("\x88\xEA")), TextEncoding::shiftjis), u("一"));
  QCOMPARE(decodeslot(slotof(QByteArray("\x87\x40")), TextEncoding::shiftjis), u("①"));
}

// A refused text has no bytes. The character column is filled only when the encoding lacks one and
// the length column only when the text is too long, so in all other cases they are 0.
void TestTableEdit::encode_data() {
  QTest::addColumn<TextEncoding>("encoding");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<Refusal>("refusal");
  QTest::addColumn<int>("character");
  QTest::addColumn<int>("length");

  const auto latin1 = TextEncoding::latin1, utf8 = TextEncoding::utf8, cp1252 = TextEncoding::windows1252,
             sjis = TextEncoding::shiftjis;
  const auto ok = Refusal::none, lacks = Refusal::unencodable, toolong = Refusal::toolong;
  // Latin-1: each character of U+0000 to U+00FF its byte, ten at most; a
  // character above has no byte (its low byte would be another character).
  QTest::newRow("latin-1 ae") << latin1 << u("ae") << QByteArray("ae") << ok << 0 << 0;
  QTest::newRow("latin-1 y diaeresis") << latin1 << u("ÿ") << QByteArray("\xFF") << ok << 0 << 0;
  QTest::newRow("latin-1 refuses the euro") << latin1 << u("€") << QByteArray() << lacks << 0x20AC << 0;
  // Two characters are missing from Latin-1 here; the first one, the euro sign, is the one
  // reported.
  QTest::newRow("latin-1 refuses after latin-1") << latin1 << u("€x日") << QByteArray() << lacks << 0x20AC << 0;
  // The character is reported as its code point, 1F600, although QString stores it as two
  // surrogate units.
  QTest::newRow("latin-1 refuses beyond U+FFFF") << latin1 << u("a😀") << QByteArray() << lacks << 0x1F600 << 0;
  // Latin-1 cuts a long text at ten bytes without refusing it. The other encodings refuse instead,
  // as the cases of eleven and twelve bytes below show.
  QTest::newRow("latin-1 twelve characters") << latin1 << u("abcdefghijkl") << QByteArray("abcdefghij") << ok << 0 << 0;
  QTest::newRow("latin-1 has no escapes") << latin1 << u("\\xE4") << QByteArray("\\xE4") << ok << 0 << 0;

  QTest::newRow("utf-8 a umlaut") << utf8 << u("ä") << QByteArray("\xC3\xA4") << ok << 0 << 0;
  QTest::newRow("utf-8 euro") << utf8 << u("€") << QByteArray("\xE2\x82\xAC") << ok << 0 << 0;
  QTest::newRow("utf-8 beyond U+FFFF") << utf8 << u("😀") << QByteArray("\xF0\x9F\x98\x80") << ok << 0 << 0;
  QTest::newRow("utf-8 exactly ten bytes") << utf8 << u("ab€€") << QByteArray("ab\xE2\x82\xAC\xE2\x82\xAC") << ok << 0
                                           << 0;
  // Five letters and two euro signs of three bytes each make 11 bytes. The refusal gives the full
  // length needed, not the limit.
  QTest::newRow("utf-8 eleven bytes") << utf8 << u("abcde€€") << QByteArray() << toolong << 0 << 11;
  QTest::newRow("utf-8 six umlauts") << utf8 << u("ääääää") << QByteArray() << toolong << 0 << 12;
  QTest::newRow("utf-8 escape") << utf8 << u("\\xE4") << QByteArray("\xE4") << ok << 0 << 0;
  QTest::newRow("utf-8 escape lower case") << utf8 << u("a\\xe4b") << QByteArray("a\xE4" "b") << ok << 0 << 0;
  // Forty typed characters, but each escape stands for one byte, so the length is ten and just
  // fits.
  QTest::newRow("utf-8 escapes count one byte") << utf8 << u("\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\x09\\x0A")
                                                << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A") << ok << 0 << 0;
  // An escape for zero would end the text in the middle, so the four characters are stored as
  // typed.
  QTest::newRow("utf-8 \\x00 stays text") << utf8 << u("\\x00") << QByteArray("\\x00") << ok << 0 << 0;
  QTest::newRow("utf-8 capital X stays text") << utf8 << u("\\XE4") << QByteArray("\\XE4") << ok << 0 << 0;
  QTest::newRow("utf-8 lone backslash") << utf8 << u("a\\") << QByteArray("a\\") << ok << 0 << 0;
  // Half of a surrogate pair is no character, and UTF-8 has no form for it.
  QTest::newRow("utf-8 lone surrogate") << utf8 << QString(QChar(0xD800)) << QByteArray() << lacks << 0xD800 << 0;
  // A zero byte would end the text, so the character is refused. Its code is 0, the same as when
  // no character is named; only the refusal tells the two apart.
  QTest::newRow("utf-8 zero character") << utf8 << QString(QChar(0)) << QByteArray() << lacks << 0 << 0;
  QTest::newRow("utf-8 empty") << utf8 << QString() << QByteArray() << ok << 0 << 0;
  // A character it lacks is named before a length is counted.
  QTest::newRow("1252 euro") << cp1252 << u("€") << QByteArray("\x80") << ok << 0 << 0;
  QTest::newRow("1252 latin-1 part") << cp1252 << u("äÿ") << QByteArray("\xE4\xFF") << ok << 0 << 0;
  // Byte 81 has no character in Windows-1252, so U+0081 must not slip through as the byte of the
  // same value.
  QTest::newRow("1252 control U+0081 is no character of it") << cp1252 << QString(QChar(0x81)) << QByteArray() << lacks
                                                             << 0x81 << 0;
  QTest::newRow("1252 a macron") << cp1252 << u("aā") << QByteArray() << lacks << 0x101 << 0;
  QTest::newRow("1252 emoji") << cp1252 << u("😀") << QByteArray() << lacks << 0x1F600 << 0;
  QTest::newRow("1252 eleven euros") << cp1252 << QString(11, QChar(0x20AC)) << QByteArray() << toolong << 0 << 11;
  // The text is twelve characters long and would also be too long, but the missing ā is what gets
  // reported.
  QTest::newRow("1252 lack before length") << cp1252 << u("abcdefghijkā") << QByteArray() << lacks << 0x101 << 0;

  QTest::newRow("sjis hiragana") << sjis << u("あ") << QByteArray("\x82\xA0") << ok << 0 << 0;
  QTest::newRow("sjis half-width katakana") << sjis << u("ｱ") << QByteArray("\xB1") << ok << 0 << 0;
  QTest::newRow("sjis nec row") << sjis << u("①") << QByteArray("\x87\x40") << ok << 0 << 0;
  // CP932 has this character in two rows; typed text takes the pair FA 5C, while ED 40 is the
  // other pair for it.
  QTest::newRow("sjis ibm row, as iconv writes it") << sjis << u("纊") << QByteArray("\xFA\x5C") << ok << 0 << 0;
  QTest::newRow("sjis backslash") << sjis << u("\\") << QByteArray("\\") << ok << 0 << 0;
  // Some converters write the yen sign as 5C, which would read back as a backslash. It counts as
  // missing instead.
  QTest::newRow("sjis yen sign is no look-alike") << sjis << u("¥") << QByteArray() << lacks << 0xA5 << 0;
  QTest::newRow("sjis a umlaut") << sjis << u("ä") << QByteArray() << lacks << 0xE4 << 0;
  QTest::newRow("sjis six kana") << sjis << u("あいうえおか") << QByteArray() << toolong << 0 << 12;
}

void TestTableEdit::encode() {
  QFETCH(TextEncoding, encoding);
  QFETCH(QString, text);
  QFETCH(QByteArray, bytes);
  QFETCH(Refusal, refusal);
  QFETCH(int, character);
  QFETCH(int, length);
  if (encoding == TextEncoding::shiftjis && shiftjismissing()) QSKIP("Qt has no Shift_JIS converter here");
  EncodedText encoded = encodetext(text, encoding);
  QCOMPARE(encoded.refusal, refusal);
  QCOMPARE(static_cast<int>(encoded.character), character);
  QCOMPARE(encoded.length, length);
  // Compares the slot in refused cases too: it has to be all zeros, with no part of the text left
  // in it.
  QCOMPARE(bytesof(encoded.slot), padded(bytes));
}

// For the encodings other than Latin-1, a text that equals what the slot shows leaves the slot's
// bytes alone; a changed text is encoded anew.
void TestTableEdit::acceptedit_data() {
  QTest::addColumn<TextEncoding>("encoding");
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QByteArray>("after");

  const auto latin1 = TextEncoding::latin1, utf8 = TextEncoding::utf8, sjis = TextEncoding::shiftjis;
  QByteArray hidden("a\0b", 3);
  // The slot holds a 00 b and shows a. Latin-1 builds the bytes from the typed text in any case,
  // so the hidden b is gone even though nothing was changed.
  QTest::newRow("latin-1 rebuilds from the text") << latin1 << hidden << u("a") << QByteArray("a");
  // The same bytes and the same typed text as for Latin-1, but here the slot is kept with the b
  // behind the zero.
  QTest::newRow("utf-8 unchanged keeps hidden bytes") << utf8 << hidden << u("a") << hidden;
  QTest::newRow("utf-8 changed") << utf8 << hidden << u("ab") << QByteArray("ab");
  QTest::newRow("utf-8 unchanged escape") << utf8 << QByteArray("\xE4x") << u("\\xE4x") << QByteArray("\xE4x");
  // E4 alone is no UTF-8 and shows as an escape. With a y typed after it, the escape turns back
  // into its byte: E4 79.
  QTest::newRow("utf-8 escape kept in a change") << utf8 << QByteArray("\xE4") << u("\\xE4y") << QByteArray("\xE4y");
  // NEC's row of IBM characters reads as the same character as IBM's own.
  QTest::newRow("sjis unchanged keeps its byte form") << sjis << QByteArray("\xED\x40") << u("纊") << QByteArray("\xED\x40");
  // Once the text differs, the whole of it is encoded again, so the untouched character also moves
  // from ED 40 to FA 5C.
  QTest::newRow("sjis changed takes the usual form") << sjis << QByteArray("\xED\x40") << u("纊x")
                                                     << QByteArray("\xFA\x5Cx");
}

void TestTableEdit::acceptedit() {
  QFETCH(TextEncoding, encoding);
  QFETCH(QByteArray, before);
  QFETCH(QString, typed);
  QFETCH(QByteArray, after);
  if (encoding == TextEncoding::shiftjis && shiftjismissing()) QSKIP("Qt has no Shift_JIS converter here");
  EncodedText accepted = ::acceptedit(slotof(before), typed, encoding);
  QCOMPARE(accepted.refusal, Refusal::none);
  QCOMPARE(bytesof(accepted.slot), padded(after));
}

void TestTableEdit::refusals_data() {
  QTest::addColumn<TextEncoding>("encoding");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");

  // No refusal gives an empty message, which callers can use as the sign of success.
  QTest::newRow("none") << TextEncoding::utf8 << u("ä") << QString();
  QTest::newRow("character") << TextEncoding::windows1252 << u("xā")
                             << u("Das Zeichen „ā“ (U+0101) gibt es in Windows-1252 nicht.");
  // The code is written with at least four hex digits and with more where needed: U+0101, but
  // U+1F600.
  QTest::newRow("character beyond U+FFFF") << TextEncoding::windows1252 << u("😀")
                                           << u("Das Zeichen „😀“ (U+1F600) gibt es in Windows-1252 nicht.");
  QTest::newRow("length") << TextEncoding::utf8 << u("ääääää")
                          << u("Der Text braucht in UTF-8 12 Bytes; ein Eintrag fasst höchstens 10.");
}

void TestTableEdit::refusals() {
  QFETCH(TextEncoding, encoding);
  QFETCH(QString, text);
  QTEST(refusaltext(encodetext(text, encoding), encoding), "message");
}

void TestTableEdit::counts() {
  // Eight slots are filled, but that of 0xE7 starts with a zero and is free, which leaves seven
  // entries.
  auto table = tableof({{0, "?"},
                        {0x3F, "?"},
                        {0x41, "A"},
                        {0xE4, "?"},
                        {0xE5, "?x"},
                        {0xE6, QByteArray("?\0x", 3)},
                        {0xE7, QByteArray("\0?", 2)},
                        {0xFFFF, "?"}});
  EntryCounts counts = countentries(*table);
  QCOMPARE(counts.entries, 7);
  // The four are 0, 0xE4, 0xE6 and 0xFFFF. At 0x3F the question mark is the character itself, at
  // 0xE5 more text follows it, and at 0xE6 the zero ends the text right after it.
  QCOMPARE(counts.questions, 4);
  QCOMPARE(listcodes(*table, true), (std::vector<std::uint16_t>{0, 0xE4, 0xE6, 0xFFFF}));
  QCOMPARE(listcodes(*table, false), (std::vector<std::uint16_t>{0, 0x3F, 0x41, 0xE4, 0xE5, 0xE6, 0xFFFF}));
}

void TestTableEdit::counttext_data() {
  QTest::addColumn<int>("entries");
  QTest::addColumn<int>("questions");
  QTest::addColumn<QString>("text");
  // The thousands are grouped the German way, with a point; the locale set in main decides that.
  QTest::newRow("grouped") << 63456 << 355 << u("63.456 Einträge, 355 mit ?");
  // One entry takes the singular form of the noun, while zero takes the plural.
  QTest::newRow("one entry") << 1 << 1 << u("1 Eintrag, 1 mit ?");
  QTest::newRow("none") << 0 << 0 << u("0 Einträge, 0 mit ?");
  QTest::newRow("full table") << 65536 << 1000 << u("65.536 Einträge, 1.000 mit ?");
}

void TestTableEdit::counttext() {
  QFETCH(int, entries);
  QFETCH(int, questions);
  QTEST(::counttext({entries, questions}), "text");
}

// The same number can be given in hex with a prefix, in decimal or as the character itself. Text
// that fits none of these, or a value above FFFF, gives no code.
void TestTableEdit::parsecode_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("code");  // -1: none

  QTest::newRow("U+") << u("U+00E4") << 0xE4;
  QTest::newRow("u+ short") << u("u+e4") << 0xE4;
  QTest::newRow("decimal") << u("228") << 0xE4;
  QTest::newRow("decimal leading zeros") << u("00228") << 0xE4;
  QTest::newRow("0x") << u("0xE4") << 0xE4;
  QTest::newRow("0X lower digits") << u("0Xe4") << 0xE4;
  QTest::newRow("blanks around") << u(" 0x00E4 ") << 0xE4;
  QTest::newRow("character") << u("ä") << 0xE4;
  QTest::newRow("character with blanks") << u(" ä ") << 0xE4;
  // Blanks around a code are ignored, but a single blank is itself the character asked for, so it
  // must not be trimmed away to nothing.
  QTest::newRow("a blank") << u(" ") << 0x20;
  QTest::newRow("letter U") << u("U") << 0x55;
  // Digits win over the character: 5 means code 5. The character 5 has to be asked for by its
  // code, 53 or U+0035.
  QTest::newRow("a lone digit is a number") << u("5") << 5;
  // Only the ASCII digits make a number; this one is taken as a character.
  QTest::newRow("full-width digit is a character") << u("５") << 0xFF15;
  QTest::newRow("zero") << u("0") << 0;
  QTest::newRow("last code") << u("U+FFFF") << 0xFFFF;
  QTest::newRow("last code decimal") << u("65535") << 0xFFFF;
  QTest::newRow("too large") << u("65536") << -1;
  QTest::newRow("too large hex") << u("U+10000") << -1;
  // Twenty nines do not fit into 64 bits either, so the overflow must end in no code and not in a
  // wrapped value.
  QTest::newRow("many digits") << u("99999999999999999999") << -1;
  // The character needs two UTF-16 units and its code point is above FFFF, so no slot can belong
  // to it.
  QTest::newRow("beyond U+FFFF character") << u("😀") << -1;
  QTest::newRow("prefix only") << u("0x") << -1;
  QTest::newRow("U+ only") << u("U+") << -1;
  QTest::newRow("empty") << QString() << -1;
  QTest::newRow("word") << u("abc") << -1;
  QTest::newRow("negative") << u("-1") << -1;
  // Without a prefix hex digits are not guessed at, and two letters are not a single character.
  QTest::newRow("hex without prefix") << u("E4") << -1;
  QTest::newRow("hex digit in decimal") << u("22a") << -1;
}

void TestTableEdit::parsecode() {
  QFETCH(QString, text);
  QFETCH(int, code);
  std::optional<std::uint16_t> parsed = ::parsecode(text);
  // Code 0 is a valid result, so -1 has to stand for no code.
  QCOMPARE(parsed ? int(*parsed) : -1, code);
}

// Codes that are not in the list go to the row of the next higher code, and past the end to the
// last row: among 10, 20 and 30, 15 gives row 1 and 40 gives row 2.
void TestTableEdit::nearestrow_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<int>("row");
  QTest::newRow("before the first") << 5 << 0;
  QTest::newRow("first") << 10 << 0;
  QTest::newRow("between") << 15 << 1;
  QTest::newRow("exact") << 20 << 1;
  QTest::newRow("last") << 30 << 2;
  QTest::newRow("after the last") << 40 << 2;
}

void TestTableEdit::nearestrow() {
  QFETCH(int, code);
  QTEST(::nearestrow({10, 20, 30}, static_cast<std::uint16_t>(code)), "row");
  // An empty list has no row to go to, whatever the code.
  QCOMPARE(::nearestrow({}, static_cast<std::uint16_t>(code)), -1);
}

// The table used has 0x41 in use and 0x42 free with a leftover byte behind its zero. For refused
// entries the code and byte columns are placeholders that the test does not compare.
void TestTableEdit::newentry_data() {
  QTest::addColumn<TextEncoding>("encoding");
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("slotcode");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("refusal");

  const auto latin1 = TextEncoding::latin1, utf8 = TextEncoding::utf8, cp1252 = TextEncoding::windows1252;
  QTest::newRow("utf-8 by U+") << utf8 << u("U+00E4") << u("ä") << 0xE4 << QByteArray("\xC3\xA4") << QString();
  QTest::newRow("by character") << utf8 << u("€") << u("EUR") << 0x20AC << QByteArray("EUR") << QString();
  QTest::newRow("code 0") << latin1 << u("0") << u("n") << 0 << QByteArray()
                          << u("U+0000 ist kein Zeichen, für das der Konverter einen Text sucht (U+0000 und U+D800 bis "
                               "U+DFFF nicht).");
  QTest::newRow("surrogate") << utf8 << u("U+D83D") << u("n") << 0 << QByteArray()
                             << u("U+D83D ist kein Zeichen, für das der Konverter einen Text sucht (U+0000 und U+D800 "
                                  "bis U+DFFF nicht).");
  // 57343 is DFFF, the last surrogate. The message gives the code as U+ even when it was typed in
  // decimal.
  QTest::newRow("last surrogate") << utf8 << u("57343") << u("n") << 0 << QByteArray()
                                  << u("U+DFFF ist kein Zeichen, für das der Konverter einen Text sucht (U+0000 und "
                                       "U+D800 bis U+DFFF nicht).");
  QTest::newRow("after the surrogates") << utf8 << u("0xE000") << u("n") << 0xE000 << QByteArray("n") << QString();
  QTest::newRow("1252") << cp1252 << u("0x20AC") << u("€") << 0x20AC << QByteArray("\x80") << QString();
  // Latin-1 cuts at ten bytes here as in an edit, so twelve letters are accepted and only the
  // first ten are stored.
  QTest::newRow("latin-1 cuts as ever") << latin1 << u("228") << u("abcdefghijkl") << 0xE4 << QByteArray("abcdefghij")
                                        << QString();
  // A slot an edit emptied may be given a text again.
  QTest::newRow("emptied slot") << utf8 << u("66") << u("b") << 0x42 << QByteArray("b") << QString();
  // An entry in use is not overwritten; the message names its code in decimal, as U+ and as the
  // character.
  QTest::newRow("in use") << utf8 << u("0x41") << u("x") << 0 << QByteArray()
                          << u("Den Eintrag 65 (U+0041 „A“) gibt es schon; sein Text lässt sich mit „Ändern“ ändern.");
  // Two blanks, because a single one would be read as the character U+0020.
  QTest::newRow("no code") << utf8 << u(" ") + u(" ") << u("x") << 0 << QByteArray()
                           << u("Bitte einen Code angeben: U+00E4, 228, 0xE4 oder das Zeichen selbst.");
  // The blank before the code is dropped in the message as well.
  QTest::newRow("bad code") << utf8 << u(" U+10000") << u("x") << 0 << QByteArray()
                            << u("„U+10000“ ist kein Code von U+0000 bis U+FFFF.");
  QTest::newRow("no text") << utf8 << u("228") << QString() << 0 << QByteArray() << u("Bitte einen Text angeben.");
  // Latin-1 can encode U+0000, but a slot that starts with 00 counts as free, so the new entry
  // would vanish at once.
  QTest::newRow("latin-1 zero byte") << latin1 << u("228") << QString(QChar(0)) + u("a") << 0 << QByteArray()
                                     << u("Der Text beginnt mit dem Byte 00 und gälte damit als leer.");
  // The low byte of U+0100 is 00. The character is refused as missing from Latin-1, not cut down
  // to that byte.
  QTest::newRow("latin-1 lacks") << latin1 << u("228") << u("Ā") << 0 << QByteArray()
                                 << u("Das Zeichen „Ā“ (U+0100) gibt es in Latin-1 nicht.");
  QTest::newRow("too long") << utf8 << u("228") << u("ääääää") << 0 << QByteArray()
                            << u("Der Text braucht in UTF-8 12 Bytes; ein Eintrag fasst höchstens 10.");
  QTest::newRow("unencodable") << cp1252 << u("257") << u("ā") << 0 << QByteArray()
                               << u("Das Zeichen „ā“ (U+0101) gibt es in Windows-1252 nicht.");
}

void TestTableEdit::newentry() {
  QFETCH(TextEncoding, encoding);
  QFETCH(QString, code);
  QFETCH(QString, text);
  QFETCH(int, slotcode);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, refusal);
  auto table = tableof({{0x41, "A"}, {0x42, QByteArray("\0b", 2)}});
  NewEntry entry = checknewentry(*table, code, text, encoding);
  QCOMPARE(entry.refusal, refusal);
  // The message has been compared by now; code and bytes mean something only when the entry was
  // accepted.
  if (refusal.isEmpty()) {
    QCOMPARE(int(entry.code), slotcode);
    QCOMPARE(bytesof(entry.slot), padded(bytes));
  }
}

void TestTableEdit::modelrows() {
  auto table = tableof({{0x41, "A"}, {0x43, "?"}, {0x45, "E"}, {0x47, "?"}});
  MappingModel model(*table);
  // The tester watches the model's signals and checks at each insert, removal and reset that rows
  // and indexes agree, so a wrong announcement fails the test even if the final rows are right.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  auto codes = [&model] { return model.codes(); };
  QCOMPARE(codes(), (std::vector<std::uint16_t>{0x41, 0x43, 0x45, 0x47}));
  QCOMPARE(model.rowof(0x45), 2);
  QCOMPARE(model.rowof(0x44), -1);

  // A new code takes its place in code order, at the start, between and at the end.
  for (auto [code, row] : {std::pair{0x40, 0}, {0x44, 3}, {0x50, 6}}) {
    // The slot is filled before the model hears of the code, because the cells are read from the
    // table. In order the codes land in rows 0, 3 and 6: 0x44 follows 0x40, 0x41 and 0x43.
    table->slots[code] = slotof("n");
    QCOMPARE(model.insertcode(static_cast<std::uint16_t>(code)), row);
    QCOMPARE(model.data(model.index(row, MappingModel::indexcolumn)).toInt(), code);
  }
  QCOMPARE(model.rowCount(), 7);
  // A code that kept its row after an edit emptied it gets no second one.
  table->slots[0x45] = MappingSlot{};
  table->slots[0x45] = slotof("e");
  // Code 0x45 is still in row 4, so that row is returned and the row count stays at 7.
  QCOMPARE(model.insertcode(0x45), 4);
  QCOMPARE(model.rowCount(), 7);
  QCOMPARE(model.data(model.index(4, MappingModel::mappingcolumn)).toString(), u("e"));

  table->slots[0x41] = MappingSlot{};
  // Row 1 is 0x41, now that 0x40 stands before it. The slot is emptied by the test itself, just
  // before the row goes.
  model.removerow(1);
  QCOMPARE(codes(), (std::vector<std::uint16_t>{0x40, 0x43, 0x44, 0x45, 0x47, 0x50}));

  model.setquestionsonly(true);
  QVERIFY(model.questionsonly());
  QCOMPARE(codes(), (std::vector<std::uint16_t>{0x43, 0x47}));
  // An edited "?" row stays until the rows are built again.
  table->slots[0x43] = slotof("c");
  model.refreshrow(0);
  QCOMPARE(codes(), (std::vector<std::uint16_t>{0x43, 0x47}));
  // Setting the filter to the value it already has still builds the rows again, and only then does
  // the edited 0x43 drop out.
  model.setquestionsonly(true);
  QCOMPARE(codes(), (std::vector<std::uint16_t>{0x47}));
  model.setquestionsonly(false);
  QCOMPARE(codes(), (std::vector<std::uint16_t>{0x40, 0x43, 0x44, 0x45, 0x47, 0x50}));
}

void TestTableEdit::modelencoding() {
  auto table = tableof({{0xE4, "\xC3\xA4"}, {0xFC, "\xFC"}});
  MappingModel model(*table);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  auto cells = [&model] {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
      out << model.data(model.index(r, MappingModel::mappingcolumn)).toString();
    return out;
  };
  QCOMPARE(model.encoding(), TextEncoding::latin1);
  // A new model reads the bytes as Latin-1: C3 A4 shows as two characters and FC as ü.
  QCOMPARE(cells(), QStringList({u("Ã¤"), u("ü")}));
  model.setencoding(TextEncoding::utf8);
  QCOMPARE(changed.size(), 1);
  // Only the reading changes. C3 A4 is now one letter, while FC is no UTF-8 and shows as an
  // escape.
  QCOMPARE(cells(), QStringList({u("ä"), u("\\xFC")}));
  QCOMPARE(model.data(model.index(0, MappingModel::hexcolumn)).toString(), u("0xc3a40000000000000000"));
  model.setencoding(TextEncoding::windows1252);
  QCOMPARE(cells(), QStringList({u("Ã¤"), u("ü")}));
  model.setencoding(TextEncoding::windows1252);
  // Two real changes have been made; choosing the encoding already in use must not signal a third.
  QCOMPARE(changed.size(), 2);
}

// Three tables meet in a save: the file as it was opened, the user's table and the file as it is
// now. A code is a conflict only if both sides changed it since opening and the results differ.
// The last two columns are the results when conflicts go to the user and when they go to the file.
void TestTableEdit::merge_data() {
  QTest::addColumn<Entries>("opened");
  QTest::addColumn<Entries>("mine");
  QTest::addColumn<Entries>("now");  // the file when it is saved
  QTest::addColumn<QList<int>>("conflicts");
  QTest::addColumn<Entries>("keptmine");
  QTest::addColumn<Entries>("keptfile");

  const Entries ab{{0x41, "a"}, {0x42, "b"}};
  QTest::newRow("nothing changed") << ab << ab << ab << QList<int>{} << ab << ab;
  // A converter run added "?" records; the user's edit goes over them.
  const Entries run{{0x41, "a"}, {0x42, "b"}, {0xE4, "?"}, {0x20AC, "?"}};
  // The user changed 0x41 and the run added two other codes, so nothing overlaps and both answers
  // give the same table.
  QTest::newRow("a run's records stay") << ab << Entries{{0x41, "x"}, {0x42, "b"}} << run << QList<int>{}
                                        << Entries{{0x41, "x"}, {0x42, "b"}, {0xE4, "?"}, {0x20AC, "?"}}
                                        << Entries{{0x41, "x"}, {0x42, "b"}, {0xE4, "?"}, {0x20AC, "?"}};
  // The file still has 0x42 unchanged, so its removal by the user counts as the only change and is
  // carried over.
  QTest::newRow("a removed entry stays removed") << ab << Entries{{0x41, "a"}} << run << QList<int>{}
                                                 << Entries{{0x41, "a"}, {0xE4, "?"}, {0x20AC, "?"}}
                                                 << Entries{{0x41, "a"}, {0xE4, "?"}, {0x20AC, "?"}};
  // 0xE4 was free at opening. The user gave it ae and the run gave it a question mark, so the
  // answer decides; 0x20AC comes from the run either way.
  QTest::newRow("a new entry the run added too") << ab << Entries{{0x41, "a"}, {0x42, "b"}, {0xE4, "ae"}} << run
                                                 << QList<int>{0xE4}
                                                 << Entries{{0x41, "a"}, {0x42, "b"}, {0xE4, "ae"}, {0x20AC, "?"}}
                                                 << run;
  // Both sides arrived at x, so there is nothing to ask.
  QTest::newRow("both changed alike") << ab << Entries{{0x41, "x"}, {0x42, "b"}} << Entries{{0x41, "x"}, {0x42, "b"}}
                                      << QList<int>{} << Entries{{0x41, "x"}, {0x42, "b"}}
                                      << Entries{{0x41, "x"}, {0x42, "b"}};
  QTest::newRow("the file changed what the user left") << ab << Entries{{0x41, "x"}, {0x42, "b"}}
                                                       << Entries{{0x41, "a"}, {0x42, "y"}} << QList<int>{}
                                                       << Entries{{0x41, "x"}, {0x42, "y"}}
                                                       << Entries{{0x41, "x"}, {0x42, "y"}};
  // A free slot's stale bytes are no change.
  QTest::newRow("free slots alike") << Entries{{0x41, QByteArray("\0z", 2)}} << Entries{} << Entries{} << QList<int>{}
                                    << Entries{} << Entries{};
}

void TestTableEdit::merge() {
  QFETCH(Entries, opened);
  QFETCH(Entries, mine);
  QFETCH(Entries, now);
  QFETCH(QList<int>, conflicts);
  auto o = tableof(opened), m = tableof(mine), n = tableof(now);
  QList<int> found;
  for (std::uint16_t code : mergeconflicts(*o, *m, *n)) found << code;
  QCOMPARE(found, conflicts);
  for (bool keepmine : {true, false}) {
    // The merge writes into the table it is given, so each answer starts from a fresh copy of the
    // file's entries.
    auto merged = tableof(now);
    mergetable(*merged, *o, *m, keepmine);
    QFETCH(Entries, keptmine);
    QFETCH(Entries, keptfile);
    auto expected = tableof(keepmine ? keptmine : keptfile);
    // Counts the slots that differ, so 0 means the tables agree in every code and not just in
    // those listed.
    QCOMPARE(changedslots(*merged, *expected), 0);
  }
}

void TestTableEdit::history() {
  auto table = tableof({{0x41, "a"}});
  EditHistory h;
  QVERIFY(!canundo(h) && !canredo(h));
  // Undoing with nothing recorded gives an empty result, so a caller must test it before reading
  // the change.
  QVERIFY(!historyundo(h, *table));
  auto apply = [&](std::uint16_t code, const QByteArray &after) {
    // The old bytes are read from the slot here, so recording has to come before the slot is
    // overwritten; the other way round, undo would restore the new text.
    historyrecord(h, {code, table->slots[code], slotof(after)});
    table->slots[code] = slotof(after);
  };
  apply(0x41, "x");
  apply(0x42, "b");
  apply(0x41, QByteArray());
  // The last of the three changes emptied 0x41. Undo takes it back, returns which code it was and
  // puts x into the slot again.
  QCOMPARE(historyundo(h, *table)->code, std::uint16_t(0x41));
  QCOMPARE(bytesof(table->slots[0x41]), padded("x"));
  historyundo(h, *table);
  historyundo(h, *table);
  QCOMPARE(changedslots(*table, *tableof({{0x41, "a"}})), 0);
  QVERIFY(!canundo(h) && canredo(h));
  // Redo starts with the oldest undone change, so 0x41 becomes x while 0x42 stays free.
  historyredo(h, *table);
  QCOMPARE(bytesof(table->slots[0x41]), padded("x"));
  // A new change drops what was undone after it.
  apply(0x43, "c");
  QVERIFY(!canredo(h));
  QVERIFY(!historyredo(h, *table));
  // The undone b at 0x42 can no longer come back; only x and the new c are left.
  QCOMPARE(changedslots(*table, *tableof({{0x41, "x"}, {0x43, "c"}})), 0);
}

void TestTableEdit::filecheck_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("exists");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<int>("look");
  QTest::addColumn<int>("trailing");

  QByteArray table = rec(0x41, "A") + rec(0xE4, "\xC3\xA4") + rec(0x20AC, "EUR") + rec(0xDF, "ss");
  QByteArray random;
  // A fixed start value makes the same bytes on each run. The unsigned arithmetic wraps at 32
  // bits, and the top byte of each step is taken. 414 times 12 bytes leave no cut-off record, so
  // only the content can give the file away.
  std::uint32_t x = 12345;
  for (int i = 0; i < 414 * 12; ++i) {
    x = x * 1103515245 + 12345;
    random.append(static_cast<char>(x >> 24));
  }
  // The trailing underscore keeps the result apart from the table bytes declared above.
  const int table_ = int(FileLook::table), missing = int(FileLook::missing), other = int(FileLook::othertable),
            notrecords = int(FileLook::notrecords);
  QTest::newRow("a table") << "utf8.lxt" << true << table << table_ << 0;
  // An empty file that exists is a table without entries, unlike a file that is missing.
  QTest::newRow("empty") << "utf8.lxt" << true << QByteArray() << table_ << 0;
  QTest::newRow("new") << "neu.lxt" << false << QByteArray() << missing << 0;
  // Four records are 48 bytes and three more follow; the rest is reported but does not stop the
  // file from being a table.
  QTest::newRow("cut-off last record") << "utf8.lxt" << true << table + QByteArray("\x42\0b", 3) << table_ << 3;
  QTest::newRow("random bytes") << "utf8.lxt" << true << random << notrecords << 0;
  // Three bytes hold no whole record, so there is nothing to recognise a table by, and all three
  // count as trailing.
  QTest::newRow("less than a record") << "x.lxt" << true << QByteArray("abc") << notrecords << 3;
  // The bytes are those of a good table; the name alone marks it as another one, and the next case
  // shows that capitals make no difference.
  QTest::newRow("html.lxt") << "html.lxt" << true << table << other << 0;
  QTest::newRow("another table in capitals") << "HTMLESC.LXT" << true << table << other << 0;
  // One record in thirteen has a surrogate as its code. That alone does not make the file
  // something else.
  QTest::newRow("a few odd records") << "utf8.lxt" << true
                                     << table + table + rec(0xD800, "x") + table << table_ << 0;
}

void TestTableEdit::filecheck() {
  QFETCH(QString, name);
  QFETCH(bool, exists);
  QFETCH(QByteArray, bytes);
  FileCheck check = checktablefile(
      name, exists, std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
  QTEST(int(check.look), "look");
  QTEST(int(check.trailing), "trailing");
}

void TestTableEdit::namedencoding_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("encoding");  // -1: none
  QTest::newRow("UTF-8") << "UTF-8" << int(TextEncoding::utf8);
  QTest::newRow("utf8") << "utf8" << int(TextEncoding::utf8);
  QTest::newRow("CP1252") << "CP1252" << int(TextEncoding::windows1252);
  QTest::newRow("windows-1252") << "windows-1252" << int(TextEncoding::windows1252);
  // A known name for an encoding that cannot be converted on this system gives none, so a caller
  // does not get one it cannot use.
  QTest::newRow("CP932") << "CP932" << (shiftjismissing() ? -1 : int(TextEncoding::shiftjis));
  QTest::newRow("Shift_JIS") << "Shift_JIS" << (shiftjismissing() ? -1 : int(TextEncoding::shiftjis));
  // ASCII has no encoding of its own here; its bytes read the same in Latin-1.
  QTest::newRow("ASCII") << "ASCII" << int(TextEncoding::latin1);
  QTest::newRow("none") << "" << -1;
  QTest::newRow("KOI8-R") << "KOI8-R" << -1;
}

void TestTableEdit::namedencoding() {
  QFETCH(QString, name);
  // Kept in a variable because the string_view below only points at these bytes.
  QByteArray utf8 = name.toUtf8();
  std::optional<TextEncoding> e = ::namedencoding(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  QTEST(e ? int(*e) : -1, "encoding");
}

int main(int argc, char **argv) {
  // The texts as a German system shows them.
  QCoreApplication app(argc, argv);
  // The default locale must be set before chooselanguage is called, since a plain QLocale() takes
  // its value from it. In any other language the expected messages and the grouped numbers would
  // not match.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  chooselanguage(QLocale());
  TestTableEdit tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "tableedit_test.moc"
