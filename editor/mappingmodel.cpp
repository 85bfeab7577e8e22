/*
 * Presents the slots of a mapping table as a flat Qt table. m_codes holds one code per row, and a
 * cell's text is made from that code and its slot in data(). The model does not notice changes to
 * the table by itself: the caller changes the slot first, then calls refreshrow, insertcode or
 * removerow so that views read the new state. The table is held by reference and must outlive the
 * model.
 */
#include "editor/mappingmodel.h"

#include "editor/resources/resources.h"
#include "editor/tableedit.h"

#include <algorithm>

MappingModel::MappingModel(const MappingTable &table, QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_codes(usedcodes(table)) {}

// The row is not checked, so the -1 that rowof may return must not be passed on.
std::uint16_t MappingModel::code(int row) const { return m_codes[static_cast<std::size_t>(row)]; }

// The binary search needs m_codes in ascending order. With rows for 0x41 and 0x43, a search for
// 0x42 stops at 0x43, which is not equal, and gives -1.
int MappingModel::rowof(std::uint16_t code) const {
  auto it = std::lower_bound(m_codes.begin(), m_codes.end(), code);
  return it != m_codes.end() && *it == code ? static_cast<int>(it - m_codes.begin()) : -1;
}

// The first two columns depend on the code alone, so an edit can change just the Mapping and Hex
// cells.
void MappingModel::refreshrow(int row) { Q_EMIT dataChanged(index(row, mappingcolumn), index(row, hexcolumn)); }

void MappingModel::setencoding(TextEncoding encoding) {
  if (encoding == m_encoding) return;
  m_encoding = encoding;
  // Without rows the last index would be row -1, hence the test.
  if (!m_codes.empty()) Q_EMIT dataChanged(index(0, mappingcolumn), index(rowCount() - 1, mappingcolumn));
}

// The reset makes views drop their selection, so a caller that wants to keep it has to find the
// row again by its code.
void MappingModel::setquestionsonly(bool on) {
  beginResetModel();
  m_questionsonly = on;
  m_codes = listcodes(m_table, on);
  endResetModel();
}

int MappingModel::insertcode(std::uint16_t code) {
  auto it = std::lower_bound(m_codes.begin(), m_codes.end(), code);
  int row = static_cast<int>(it - m_codes.begin());
  // A slot that was emptied and filled again may still have its row; a second one would break the
  // one row per code.
  if (it != m_codes.end() && *it == code) {
    refreshrow(row);
    return row;
  }
  beginInsertRows(QModelIndex(), row, row);
  m_codes.insert(it, code);
  endInsertRows();
  return row;
}

void MappingModel::removerow(int row) {
  beginRemoveRows(QModelIndex(), row, row);
  m_codes.erase(m_codes.begin() + row);
  endRemoveRows();
}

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
  case mappingcolumn: return decodeslot(slot, m_encoding);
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
  case unicodecolumn: return uitext("Unicode");
  case mappingcolumn: return QStringLiteral("Mapping");
  case hexcolumn: return QStringLiteral("Hex");
  default: return QVariant();
  }
}

Qt::ItemFlags MappingModel::flags(const QModelIndex &index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
