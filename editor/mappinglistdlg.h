// "Unicode-Mapping": the records of the table file, edited one at a time and
// written back on OK.  Beside that: how the bytes read (Latin-1, UTF-8,
// Windows-1252, Shift_JIS), a filter for the "?" records of converter runs,
// a find box, new entries and removed ones.  Rows stay in the list until the
// filter builds it again, so a changed row does not jump away.
#pragma once

#include "editor/mapping.h"
#include "editor/textencoding.h"

#include <QDialog>
#include <QPalette>
#include <QSize>
#include <QString>

class MappingModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

class CMappingListDlg : public QDialog {
  Q_OBJECT
public:
  // table holds the loaded file; path is where OK writes it.  size, when
  // given, is where the dialog's size is kept from one edit to the next
  // (for the running program only: the editor stores no settings).
  CMappingListDlg(MappingTable &table, const QString &path, QSize *size = nullptr, QWidget *parent = nullptr);

  void accept() override;  // Save
  void done(int result) override;

  TextEncoding encoding() const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void onEdit();
  void onNew();
  void onDelete();
  void onFind(const QString &text);
  void onQuestionsOnly(bool on);
  void selectrow(int row, bool centre = false);
  void updatecount();

  MappingTable &m_table;
  QString m_path;
  QSize *m_size;
  MappingModel *m_model;
  QTableView *m_list;
  QComboBox *m_encoding;
  QCheckBox *m_questionsonly;
  QLineEdit *m_find;
  QLabel *m_count;
  QPalette m_findpalette;
};
