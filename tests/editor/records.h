// Table bytes for the editor's tests, built from readable pieces.
#pragma once

#include <QByteArray>

#include <cstdint>

#include "editor/mapping.h"
#include "tablefile/tablefile.h"

// One utf8.lxt record: the code, then the text filled up with zero bytes.
inline QByteArray rec(quint16 code, const QByteArray &text) {
  auto bytes = encodemapping(code, std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A slot's ten bytes from the first ten of b.
inline MappingSlot slotof(const QByteArray &b) {
  MappingSlot s{};
  for (qsizetype i = 0; i < b.size() && i < static_cast<qsizetype>(mappingtextsize); ++i)
    s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b[i]);
  return s;
}
