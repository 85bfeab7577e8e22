/*
 * Keeps the last file and each file's encoding in a per-user INI file, and picks the encoding a
 * table opens with. Paths are made absolute before they are stored or looked up, so a relative
 * path finds the same entry only from the same working directory.
 */
#include "editor/settings.h"

#include "editor/tableedit.h"
#include "tablefile/tablefile.h"

#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>

namespace {

// Each call makes a fresh QSettings, whose destructor writes pending changes to the file.
QSettings store() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("lexiform"),
                   QStringLiteral("lexiform-editor"));
}

const QString lastfilekey = QStringLiteral("lastfile");
// One map of absolute path to encoding name: a path's slashes would make
// groups of a key of its own.
const QString encodingskey = QStringLiteral("encodings");

QString absolute(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

}  // namespace

QString lastfile() { return store().value(lastfilekey).toString(); }

void setlastfile(const QString &path) { store().setValue(lastfilekey, absolute(path)); }

QString lastfolder() {
  QString file = lastfile();
  return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

std::optional<TextEncoding> rememberedencoding(const QString &path) {
  QString name = store().value(encodingskey).toMap().value(absolute(path)).toString();
  // The stored value is the display name from encodingname, so renaming an encoding there forgets
  // earlier choices. A missing entry gives an empty name, which matches none.
  for (TextEncoding e : textencodings)
    if (encodingname(e) == name && encodingavailable(e)) return e;
  return std::nullopt;
}

void rememberencoding(const QString &path, TextEncoding encoding) {
  QSettings settings = store();
  QVariantMap map = settings.value(encodingskey).toMap();
  map.insert(absolute(path), encodingname(encoding));
  settings.setValue(encodingskey, map);
}

TextEncoding openingencoding(const QString &path, const MappingTable &table) {
  std::filesystem::path folder = filepath(QFileInfo(path).absolutePath());
  if (std::optional<TextEncoding> named = namedencoding(folderencoding(folder))) return *named;
  if (std::optional<TextEncoding> chosen = rememberedencoding(path)) return *chosen;
  return detectencoding(table);
}
