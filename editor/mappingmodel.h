// The rows of the list dialog: one per slot in use (or per "?" slot) when
// the rows are built, read from the table as they are shown, so a full table
// costs nothing up front.  A slot emptied by an edit keeps its row until the
// rows are built again.
#pragma once

#include "editor/mapping.h"
#include "editor/textencoding.h"

#include <QAbstractTableModel>

class MappingModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { indexcolumn, unicodecolumn, mappingcolumn, hexcolumn, columns };

  MappingModel(const MappingTable &table, QObject *parent = nullptr);

  std::uint16_t code(int row) const;
  const std::vector<std::uint16_t> &codes() const { return m_codes; }
  int rowof(std::uint16_t code) const;  // -1 when the code has no row
  void refreshrow(int row);             // after the row's slot changed

  // How the Mapping cells read the slots' bytes; Latin-1 at first.
  TextEncoding encoding() const { return m_encoding; }
  void setencoding(TextEncoding encoding);

  // Rows only for the slots whose text is "?"; either way the rows are
  // built anew from the table.
  bool questionsonly() const { return m_questionsonly; }
  void setquestionsonly(bool on);

  // A code the table gained gets its row in code order, unless it has one;
  // returns the row.  A removed row's slot is the caller's to free.
  int insertcode(std::uint16_t code);
  void removerow(int row);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
  const MappingTable &m_table;
  std::vector<std::uint16_t> m_codes;
  TextEncoding m_encoding = TextEncoding::latin1;
  bool m_questionsonly = false;
};
