// The editor's table rules without a window: loading, saving, row cells and
// the conversion of an edited text.
#include "tests/editor/records.h"
#include "editor/mapping.h"
#include "editor/mappingmodel.h"

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {


// The span only points into b, so b must outlive its use. A temporary passed straight into
// loadmappings is fine, since it lives until the end of that statement.
std::span<const std::uint8_t> span(const QByteArray &b) {
  return {reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())};
}

// The size goes in explicitly because records contain zero bytes; a constructor that looks for a
// terminator would stop at the first one.
QByteArray bytes(const std::vector<std::uint8_t> &v) {
  return QByteArray(reinterpret_cast<const char *>(v.data()), static_cast<qsizetype>(v.size()));
}


// Each row in use as "code hex", ascending.
QStringList rows(const MappingTable &table) {
  // Code and slot stand in one string, so a single list comparison checks which codes are in use,
  // their order and their ten bytes.
  QStringList out;
  for (std::uint16_t code : usedcodes(table)) out << indexcell(code) + QLatin1Char(' ') + hexcell(table.slots[code]);
  return out;
}

// Builds the expected hex cell: hex("A") pads 41 to ten bytes and gives 0x41 followed by eighteen
// zeros. leftJustified pads but does not cut, so b should hold ten bytes at most.
QString hex(const QByteArray &b) { return QStringLiteral("0x") + QString::fromLatin1(b.leftJustified(10, '\0').toHex()); }

// A failed check here returns from this helper only; the test is marked as failed, but its caller
// carries on.
void writefile(const QString &path, const QByteArray &b) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(b), b.size());
}

// The marker text keeps a file that cannot be opened apart from an empty one, which reads as no
// bytes. The test for saving an empty table depends on that difference.
QByteArray readback(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// Qt Test runs the private slots in the order declared. A slot with a partner ending in _data runs
// once per row that the partner adds, and QFETCH and QTEST look up the columns by name, so
// renaming a column means renaming it in both places.
class TestMapping : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void load_data();
  void load();
  void loadreplacesoldtable();
  void cells_data();
  void cells();
  void accept_data();
  void accept();
  void files();
  void unicodepath();
  void savekeepsthefile_data();
  void savekeepsthefile();
  void fulltable();
};

void TestMapping::load_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QByteArray>("saved");

  QByteArray a = rec(0x41, "A");
  QTest::newRow("empty file") << QByteArray() << QStringList() << QByteArray();
  QTest::newRow("one record") << a << QStringList{"65 0x41000000000000000000"} << a;
  // The text bytes are 00 41 00 42. A text that starts with a zero byte counts as none, so the
  // record leaves no row and is not written back, although letters follow.
  QTest::newRow("empty first byte") << rec(0x42, QByteArray("\0A\0B", 4)) + a << QStringList{"65 " + hex("A")} << a;
  // The last record of a code wins, and saving writes that code once, in its place in ascending
  // order.
  QTest::newRow("duplicate codes") << rec(0x41, "a") + rec(0x42, "b") + rec(0x41, "c")
                                   << QStringList{"65 " + hex("c"), "66 " + hex("b")} << rec(0x41, "c") + rec(0x42, "b");
  QTest::newRow("later empty record clears") << rec(0x41, "a") + rec(0x41, "") << QStringList() << QByteArray();
  QTest::newRow("descending order") << rec(0x3B1, "alpha") + rec(0x42, "b") + rec(0x41, "a")
                                    << QStringList{"65 " + hex("a"), "66 " + hex("b"), "945 " + hex("alpha")}
                                    << rec(0x41, "a") + rec(0x42, "b") + rec(0x3B1, "alpha");
  // The zero ends the text but not the slot: 41 00 42 must come back from a save unchanged.
  QTest::newRow("bytes after a zero kept") << rec(0x41, QByteArray("A\0B", 3)) << QStringList{"65 0x41004200000000000000"}
                                           << rec(0x41, QByteArray("A\0B", 3));
  // Both ends of the 16-bit code range have a slot of their own, so code 0 is an ordinary entry
  // here.
  QTest::newRow("code zero and the last code") << rec(0xFFFF, "z") + rec(0, "n")
                                               << QStringList{"0 " + hex("n"), "65535 " + hex("z")}
                                               << rec(0, "n") + rec(0xFFFF, "z");
  QTest::newRow("ten text bytes") << rec(0xDF, "0123456789") << QStringList{"223 " + hex("0123456789")}
                                  << rec(0xDF, "0123456789");
  // Cut-off last records.
  QTest::newRow("cut in the code") << a + QByteArray("\x42", 1) << QStringList{"65 " + hex("A")} << a;
  // Two bytes give a code but no text, so the piece is dropped instead of counting as an empty
  // record.
  QTest::newRow("cut after the code") << a + QByteArray("\x42\0", 2) << QStringList{"65 " + hex("A")} << a;
  // Once at least one text byte is there, the piece counts: three of ten bytes are read and the
  // other seven become zeros, which the save then writes as a full record.
  QTest::newRow("cut in the text") << a + QByteArray("\x42\0xyz", 5) << QStringList{"65 " + hex("A"), "66 " + hex("xyz")}
                                   << a + rec(0x42, "xyz");
  // The short text must replace the whole slot. If only the two bytes present were copied, the
  // result would be xycdefghij.
  QTest::newRow("cut text never mixes with an earlier record")
      << rec(0x42, "abcdefghij") + QByteArray("\x42\0xy", 4) << QStringList{"66 " + hex("xy")} << rec(0x42, "xy");
  // A whole record with an empty text clears its code, but a record cut before its text does not:
  // b stays.
  QTest::newRow("cut after the code keeps an earlier record")
      << rec(0x42, "b") + QByteArray("\x42\0", 2) << QStringList{"66 " + hex("b")} << rec(0x42, "b");
}

void TestMapping::load() {
  QFETCH(QByteArray, file);
  QFETCH(QStringList, rows);
  QFETCH(QByteArray, saved);
  MappingTable table;
  loadmappings(table, span(file));
  // The fetched column is a local variable named rows, which hides the helper, hence the leading
  // colons.
  QCOMPARE(::rows(table), rows);
  QCOMPARE(bytes(savemappings(table)), saved);
}

void TestMapping::loadreplacesoldtable() {
  MappingTable table;
  loadmappings(table, span(rec(0x41, "0123456789") + rec(0x42, "b")));
  // The piece holds one text byte for code 65. Had the earlier load not been cleared, the slot
  // would read x123456789 and code 66 would still be in use.
  loadmappings(table, span(QByteArray("\x41\0x", 3)));
  QCOMPARE(rows(table), QStringList{"65 " + hex("x")});
  loadmappings(table, {});
  QCOMPARE(rows(table), QStringList());
}

void TestMapping::cells_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<QByteArray>("slot");
  QTest::addColumn<QString>("index");
  QTest::addColumn<QString>("unicode");
  QTest::addColumn<QString>("mapping");
  QTest::addColumn<QString>("hex");
  QTest::addColumn<QString>("groups");  // the change dialog's bytes

  QTest::newRow("A") << 0x41 << QByteArray("A") << "65" << "A" << "A" << "0x41000000000000000000" << QString("41");
  QTest::newRow("latin byte") << 0xE9 << QByteArray("\xE9") << "233" << QString(QChar(0xE9)) << QString(QChar(0xE9))
                              << "0xe9000000000000000000" << QString("e9");
  // Without an encoding given, the mapping cell shows one Latin-1 character per byte, so the three
  // UTF-8 bytes of the euro sign appear as three characters.
  QTest::newRow("utf-8 bytes as latin") << 0x20AC << QByteArray("\xE2\x82\xAC") << "8364" << QString(QChar(0x20AC))
                                        << QString::fromLatin1("\xE2\x82\xAC") << "0xe282ac00000000000000" << QString("e2 82 ac");
  QTest::newRow("ten bytes") << 0x3B1 << QByteArray("abcdefghij") << "945" << QString(QChar(0x3B1)) << "abcdefghij"
                             << "0x6162636465666768696a" << QString("61 62 63 64 65 66 67 68 69 6a");
  // The hex cell shows all ten bytes, while the mapping cell and the byte groups stop at the first
  // zero: 61 00 62 gives "a" and "61".
  QTest::newRow("text ends at a zero") << 0x42 << QByteArray("a\0b", 3) << "66" << "B" << "a" << "0x61006200000000000000" << QString("61");
  QTest::newRow("small bytes get a leading 0") << 0x7F << QByteArray("\x01\x0f\xff") << "127" << QString(QChar(0x7F))
                                               << QString::fromLatin1("\x01\x0f\xff") << "0x010fff00000000000000" << QString("01 0f ff");
  QTest::newRow("empty slot") << 0x43 << QByteArray() << "67" << "C" << "" << "0x00000000000000000000" << QString("");
  QTest::newRow("last code") << 0xFFFF << QByteArray("?") << "65535" << QString(QChar(0xFFFF)) << "?"
                             << "0x3f000000000000000000" << QString("3f");
}

void TestMapping::cells() {
  QFETCH(int, code);
  QFETCH(QByteArray, slot);
  MappingSlot s = slotof(slot);
  QTEST(indexcell(static_cast<std::uint16_t>(code)), "index");
  QTEST(unicodecell(static_cast<std::uint16_t>(code)), "unicode");
  QTEST(mappingcell(s), "mapping");
  QTEST(hexcell(s), "hex");
  QTEST(bytegroups(s), "groups");
}

void TestMapping::accept_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("slot");

  QTest::newRow("abc to x") << "x" << QByteArray("x");
  QTest::newRow("ae") << "ae" << QByteArray("ae");
  QTest::newRow("twelve characters") << "abcdefghijkl" << QByteArray("abcdefghij");
  QTest::newRow("fifteen characters") << "abcdefghijklmno" << QByteArray("abcdefghij");
  QTest::newRow("e acute") << QString(QChar(0xE9)) << QByteArray("\xE9");
  // The conversion keeps the low eight bits of each UTF-16 unit, so U+20AC becomes AC.
  QTest::newRow("euro sign keeps its low byte") << QString(QChar(0x20AC)) << QByteArray("\xAC");
  // U+0100 has the low byte 00, which is stored like any other; the slot then starts with a zero
  // and holds 00 62.
  QTest::newRow("low byte zero") << QString(QChar(0x100)) + "b" << QByteArray("\0b", 2);
  QTest::newRow("empty text") << "" << QByteArray();
}

void TestMapping::accept() {
  QFETCH(QString, text);
  QFETCH(QByteArray, slot);
  MappingSlot s = accepttext(text);
  QCOMPARE(hexcell(s), hex(slot));
}

void TestMapping::files() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  MappingTable table;

  // A file that does not exist yet gives an empty table, and saving creates it.
  QString fresh = dir.filePath("new.lxt");
  // The table is filled first, so that the empty row list below proves that loading a file that
  // does not exist clears it.
  loadmappings(table, span(rec(0x41, "A")));
  // Loading and saving return the error as text; an empty string means success.
  QCOMPARE(QString::fromStdString(loadtable(table, filepath(fresh))), QString());
  QCOMPARE(rows(table), QStringList());
  QCOMPARE(QString::fromStdString(savetable(table, filepath(fresh))), QString());
  QCOMPARE(readback(fresh), QByteArray());

  // A table round-trips through a file, ascending.
  QString path = dir.filePath("utf8.lxt");
  writefile(path, rec(0x42, "b") + rec(0x41, "a"));
  QCOMPARE(QString::fromStdString(loadtable(table, filepath(path))), QString());
  QCOMPARE(QString::fromStdString(savetable(table, filepath(path))), QString());
  QCOMPARE(readback(path), rec(0x41, "a") + rec(0x42, "b"));

  // Something that exists but cannot be read is an error that leaves the
  // table as it was.
  QVERIFY(QDir(dir.path()).mkdir("folder.lxt"));
  QVERIFY(!loadtable(table, filepath(dir.filePath("folder.lxt"))).empty());
  // These are the rows of the load before the folder was tried, so the failed load touched neither
  // of them.
  QCOMPARE(rows(table), QStringList({"65 " + hex("a"), "66 " + hex("b")}));

  // A failed save reports the reason and leaves no file behind.
  QString nowhere = dir.filePath("missing/utf8.lxt");
  QVERIFY(!savetable(table, filepath(nowhere)).empty());
  QVERIFY(!QFile::exists(nowhere));
  // The listing would also show a temporary file left in this folder by a save. It names files
  // only, so folder.lxt does not appear.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"new.lxt", "utf8.lxt"}));
}

void TestMapping::unicodepath() {
  // Far beyond 250 bytes, with characters no single-byte code page holds.
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QString path = dir.path();
  // Each level adds about 44 bytes in UTF-8, so six levels pass 250 bytes whatever the length of
  // the temporary folder's own path.
  for (int i = 0; i < 6; ++i) path += QString::fromUtf8("/Wörterbücher 日本語 Ελληνικά %1").arg(i);
  QVERIFY(QDir().mkpath(path));
  path += QString::fromUtf8("/Tabelle ü.lxt");
  QVERIFY(path.toUtf8().size() > 250);
  writefile(path, rec(0xFC, "ue"));

  MappingTable table;
  QCOMPARE(QString::fromStdString(loadtable(table, filepath(path))), QString());
  QCOMPARE(rows(table), QStringList{"252 " + hex("ue")});
  table.slots[0xE4] = slotof("ae");
  QCOMPARE(QString::fromStdString(savetable(table, filepath(path))), QString());
  QCOMPARE(readback(path), rec(0xE4, "ae") + rec(0xFC, "ue"));
}

void TestMapping::savekeepsthefile_data() {
  QTest::addColumn<QString>("situation");
  QTest::newRow("a symbolic link to a file in another folder") << "symlink";
  QTest::newRow("a file with a second hard link") << "hardlink";
  QTest::newRow("another user's file, saved by root") << "owner";
}

// A save replaces the content of the file the user chose, and leaves the
// rest of what the user made of it as it was.
void TestMapping::savekeepsthefile() {
  QFETCH(QString, situation);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QString path = dir.filePath("utf8.lxt");
  // The test opens and saves through path, while real is a second name for the same content. Where
  // the situation has no second name, both are the same.
  QString real = path;
  if (situation == "symlink") {
#ifdef _WIN32
    QSKIP("on Windows QFile::link makes a shortcut, not a symbolic link");
#endif
    QVERIFY(QDir(dir.path()).mkdir("tables"));
    real = dir.filePath("tables/utf8.lxt");
    writefile(real, rec(0x41, "a"));
    // The target is relative, so it is resolved from the folder that holds the link.
    QVERIFY(QFile::link("tables/utf8.lxt", path));
  } else {
    writefile(path, rec(0x41, "a"));
  }
  if (situation == "hardlink") {
    real = dir.filePath("copy.lxt");
    std::filesystem::create_hard_link(filepath(path), filepath(real));
  }
  if (situation == "owner") {
#ifndef _WIN32
    if (::geteuid() != 0) QSKIP("only root may give a file to another user");
    // The numeric ids need no matching account. They differ from root's, so a save that put a new
    // file of root's in this place would show in the check at the end.
    QVERIFY(::chown(filepath(path).c_str(), 1234, 1235) == 0);
#endif
  }
  MappingTable table;
  QCOMPARE(QString::fromStdString(loadtable(table, filepath(path))), QString());
  table.slots[0x42] = slotof("b");
  QCOMPARE(QString::fromStdString(savetable(table, filepath(path))), QString());
  // Reading by the other name shows where the bytes went: a save that replaced the link or the
  // directory entry with a new file would leave the old single record here.
  QCOMPARE(readback(real), rec(0x41, "a") + rec(0x42, "b"));
  QCOMPARE(readback(path), rec(0x41, "a") + rec(0x42, "b"));
  if (situation == "symlink") QCOMPARE(QFileInfo(path).symLinkTarget(), QFileInfo(real).absoluteFilePath());
  // Equal content is not enough; both names must still lead to one file.
  if (situation == "hardlink") QVERIFY(std::filesystem::equivalent(filepath(path), filepath(real)));
#ifndef _WIN32
  if (situation == "owner") {
    struct stat st {};
    QCOMPARE(::stat(filepath(path).c_str(), &st), 0);
    QCOMPARE(st.st_uid, uid_t{1234});
    QCOMPARE(st.st_gid, gid_t{1235});
  }
#endif
}

void TestMapping::fulltable() {
  QByteArray file;
  // The codes go in descending, so row order has to come from the table and not from the file. The
  // counter is an int because an unsigned 16-bit one would never fall below 0 and the loop would
  // not end.
  for (int code = 65535; code >= 0; --code) file += rec(static_cast<quint16>(code), "?");
  MappingTable table;
  loadmappings(table, span(file));
  MappingModel model(table);
  QCOMPARE(model.rowCount(), 65536);
  QCOMPARE(model.columnCount(), 4);
  QCOMPARE(model.data(model.index(65535, 0)).toString(), QString("65535"));
  QCOMPARE(model.data(model.index(0, 3)).toString(), hex("?"));
  QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Unicode"));
  // Every code is in use, so the save gives 65536 records of 2 code bytes and 10 text bytes,
  // 786432 bytes in all.
  QCOMPARE(savemappings(table).size(), std::size_t{65536 * 12});
}

// The guiless main creates a QCoreApplication, so the tests run where there is no display. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMapping)
#include "mapping_test.moc"
