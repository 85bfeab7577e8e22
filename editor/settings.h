// What the editor keeps from one start to the next: the last file and its
// folder, and the encoding the user chose for each file.  An INI file in the
// user's configuration folder (QSettings; tests point it elsewhere).
#pragma once

#include "editor/mapping.h"
#include "editor/textencoding.h"

#include <optional>

#include <QString>

QString lastfile();
void setlastfile(const QString &path);
// The folder of the last file, or nothing.
QString lastfolder();

std::optional<TextEncoding> rememberedencoding(const QString &path);
void rememberencoding(const QString &path, TextEncoding encoding);

// How a table opens: as the table.lxt beside it names its encoding, else as
// the user last chose for this file, else as its bytes look.
TextEncoding openingencoding(const QString &path, const MappingTable &table);
