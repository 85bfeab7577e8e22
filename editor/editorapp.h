// The application object: the selected table file, the one code-point table
// of the run, and the commands that work on them.
#pragma once

#include "editor/mapping.h"

#include <memory>

#include <QObject>
#include <QSize>
#include <QString>

class CMainFrame;

class CEditorApp : public QObject {
  Q_OBJECT
public:
  CEditorApp();
  ~CEditorApp() override;

  // Creates and shows the main window, with the last file selected.
  bool initInstance();
  // Selects path and starts its mapping edit: a file named on the command
  // line (or dropped on the program).
  void openFile(const QString &path);

  CMainFrame *mainWindow() const { return m_frame.get(); }
  const QString &selectedPath() const { return m_selectedpath; }
  const MappingTable &table() const { return *m_table; }

  bool onCmdMsg(int id, bool run);

private:
  void selectfile(const QString &path);
  void onFileSelect();
  void onMappingEdit();
  void onAppAbout();

  QString m_selectedpath;  // empty: no file selected
  std::unique_ptr<MappingTable> m_table;
  QSize m_listsize;  // the list dialog's, while the program runs
  std::unique_ptr<CMainFrame> m_frame;
};
