// "Unicode-Mapping": the records of the table file, edited one at a time and
// written back on OK.  Beside that: how the bytes read (Latin-1, UTF-8,
// Windows-1252, Shift_JIS), a filter for the "?" records of converter runs,
// a find box, new entries and removed ones, undo and redo.  Rows stay in the
// list until the filter builds it again, so a changed row does not jump away.
// OK merges with what the file holds by then (a converter run may have added
// "?" records meanwhile), and a change of the file while the list is open is
// announced.
#pragma once

#include "editor/mapping.h"
#include "editor/tableedit.h"
#include "editor/textencoding.h"

#include <memory>
#include <vector>

#include <QDialog>
#include <QPalette>
#include <QSize>
#include <QString>

class MappingModel;
class QCheckBox;
class QComboBox;
class QFileSystemWatcher;
class QTimer;
class QLabel;
class QLineEdit;
class QTableView;

class CMappingListDlg : public QDialog {
  Q_OBJECT
public:
  // table holds the loaded file, opened the bytes it was loaded from; path
  // is where OK writes it.  size, when given, is where the dialog's size is
  // kept from one edit to the next while the program runs.  check says what
  // the file looked like (a new file, another format that the user chose to
  // open all the same).
  CMappingListDlg(MappingTable &table, const QString &path, std::span<const std::uint8_t> opened,
                  FileCheck check = {}, QSize *size = nullptr, QWidget *parent = nullptr);
  ~CMappingListDlg() override;

  void accept() override;  // Save
  void reject() override;  // asks before changes go
  void done(int result) override;

  TextEncoding encoding() const;
  bool haschanges() const;
  void undo();
  void redo();
  // Looks at the file again and, when it changed, asks whether to take its
  // records (the user's changes stay on top) or to keep the list as it is.
  void checkdisk();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void onEdit();
  void change(std::uint16_t code, const MappingSlot &after);
  void showchange(std::uint16_t code);
  void rebuildrows();
  void watch();
  bool save();
  void onNew();
  void onDelete();
  void onFind(const QString &text);
  void onQuestionsOnly(bool on);
  void selectrow(int row, bool centre = false);
  void updatecount();

  MappingTable &m_table;
  QString m_path;
  std::unique_ptr<MappingTable> m_opened;  // the file as the user's changes started from it
  std::vector<std::uint8_t> m_seen;        // the file's bytes as last read
  FileCheck m_check;
  EditHistory m_history;
  QFileSystemWatcher *m_watcher;
  QTimer *m_disktimer;
  bool m_asking = false;
  QSize *m_size;
  MappingModel *m_model;
  QTableView *m_list;
  QComboBox *m_encoding;
  QCheckBox *m_questionsonly;
  QLineEdit *m_find;
  QLabel *m_count;
  QPalette m_findpalette;
};
