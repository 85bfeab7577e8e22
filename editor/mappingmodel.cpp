#include "editor/mappingmodel.h"

MappingModel::MappingModel(const MappingTable &table, QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_codes(usedcodes(table)) {}

std::uint16_t MappingModel::code(int row) const { return m_codes[static_cast<std::size_t>(row)]; }

void MappingModel::refreshrow(int row) { Q_EMIT dataChanged(index(row, mappingcolumn), index(row, hexcolumn)); }

int MappingModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_codes.size());
}

int MappingModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : columns; }

QVariant MappingModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
  std::uint16_t c = code(index.row());
  const MappingSlot &slot = m_table.slots[c];
  switch (index.column()) {
  case indexcolumn: return indexcell(c);
  case unicodecolumn: return unicodecell(c);
  case mappingcolumn: return mappingcell(slot);
  case hexcolumn: return hexcell(slot);
  default: return QVariant();
  }
}

QVariant MappingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return QVariant();
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return QVariant();
  switch (section) {
  case indexcolumn: return QStringLiteral("Index");
  case unicodecolumn: return QStringLiteral("UniCode");
  case mappingcolumn: return QStringLiteral("Mapping");
  case hexcolumn: return QStringLiteral("Hex");
  default: return QVariant();
  }
}

Qt::ItemFlags MappingModel::flags(const QModelIndex &index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
