// The main window: menu, toolbar and dialog bar in the top area, the status
// bar, and the client view in the middle.
#pragma once

#include <QFrame>
#include <QMainWindow>

class CEditorApp;
class QLabel;
class QStatusBar;
class QToolBar;

// Fills the client area with a sunken edge and draws nothing else.
class CClientView : public QFrame {
  Q_OBJECT
public:
  explicit CClientView(QWidget *parent = nullptr);

  bool onCmdMsg(int id, bool run);
};

class CMainFrame : public QMainWindow {
  Q_OBJECT
public:
  explicit CMainFrame(CEditorApp *app);

  // Runs command id (or, with run false, only says whether anything would):
  // the client view first, then the frame itself, then the application.
  bool onCmdMsg(int id, bool run);

  QToolBar *toolBar() const { return m_toolbar; }
  QToolBar *dialogBar() const { return m_dialogbar; }
  CClientView *clientView() const { return m_view; }
  QString messageText() const;  // the status bar's message pane
  // The selected file in the title bar and, with info, in the dialog bar;
  // an empty path shows none.
  void showfile(const QString &path, const QString &info);
  void updateIndicators();

protected:
  bool event(QEvent *event) override;

private:
  void createactions();
  void createmenu();
  void createbars();
  void createstatusbar();
  void togglebar(QWidget *bar, int command);

  CEditorApp *m_app;
  CClientView *m_view;
  QToolBar *m_toolbar = nullptr;
  QToolBar *m_dialogbar = nullptr;
  QStatusBar *m_statusbar = nullptr;
  QLabel *m_message = nullptr;
  QLabel *m_indicators[3] = {};
};
