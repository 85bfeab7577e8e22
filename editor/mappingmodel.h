// The rows of the list dialog: one per slot in use when the dialog starts,
// read from the table as they are shown, so a full table costs nothing up
// front.  A slot emptied by an edit keeps its row until the list is rebuilt.
#pragma once

#include "editor/mapping.h"

#include <QAbstractTableModel>

class MappingModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { indexcolumn, unicodecolumn, mappingcolumn, hexcolumn, columns };

  MappingModel(const MappingTable &table, QObject *parent = nullptr);

  std::uint16_t code(int row) const;
  void refreshrow(int row);  // after the row's slot changed

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
  const MappingTable &m_table;
  std::vector<std::uint16_t> m_codes;
};
