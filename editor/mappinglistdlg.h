// "Unicode-Mapping": the records of the table file, edited one at a time and
// written back on OK.
#pragma once

#include "editor/mapping.h"

#include <QDialog>
#include <QString>

class MappingModel;
class QTableView;

class CMappingListDlg : public QDialog {
  Q_OBJECT
public:
  // table holds the loaded file; path is where OK writes it.
  CMappingListDlg(MappingTable &table, const QString &path, QWidget *parent = nullptr);

  void accept() override;  // Save

private:
  void onEdit();

  MappingTable &m_table;
  QString m_path;
  MappingModel *m_model;
  QTableView *m_list;
};
