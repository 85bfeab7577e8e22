/*
 * Builds the main window from resource tables and routes its commands. Menu items become actions
 * carrying their command number; the menu and toolbar look them up by that number, so the actions
 * are created first. Clicks and accelerator keys both end in onCmdMsg, which asks the client view,
 * then handles the two bar toggles, then passes the rest to the application.
 */
#include "editor/mainframe.h"

#include "editor/editorapp.h"
#include "editor/form.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// What a window's frame takes on either side, beyond its contents.
constexpr int framereservewidth = 16;

constexpr int indicatorids[3] = {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};

// Whether the lock key behind an indicator is on.  Only Windows tells an
// application; elsewhere the panes stay empty.
bool lockkeyon([[maybe_unused]] int indicator) {
#ifdef _WIN32
  int key = indicator == ID_INDICATOR_CAPS ? VK_CAPITAL : indicator == ID_INDICATOR_NUM ? VK_NUMLOCK : VK_SCROLL;
  // The low bit is the toggle state; the high bit would say whether the key is held down right
  // now.
  return (GetKeyState(key) & 1) != 0;
#else
  return false;
#endif
}

}  // namespace

CClientView::CClientView(QWidget *parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::StrongFocus);
}

bool CClientView::onCmdMsg(int, bool) { return false; }

CMainFrame::CMainFrame(CEditorApp *app) : m_app(app) {
  setObjectName(QStringLiteral("CMainFrame"));
  setWindowTitle(loadtext(IDR_MAINFRAME));
  setWindowIcon(appicon());
  resize(fittoscreen(this, QSize(800, 520)));
  // Qt's own menu for showing and hiding bars would bypass the check marks
  // of the "&Ansicht" menu.
  setContextMenuPolicy(Qt::NoContextMenu);

  // The view has to exist before the enabling loop below, because onCmdMsg calls through m_view
  // first.
  m_view = new CClientView(this);
  setresourceid(m_view, IDW_PANE_FIRST);
  setCentralWidget(m_view);
  setFocusProxy(m_view);

  createactions();
  createmenu();
  createbars();
  createstatusbar();

  // Commands that nobody handles show as disabled.
  for (QAction *action : findChildren<QAction *>())
    if (int id = resourceid(action)) action->setEnabled(onCmdMsg(id, false));
  // These shortcuts call onCmdMsg directly rather than trigger the action, so they work apart from
  // its enabled state; for an unhandled command the call just returns false.
  for (const Accelerator &a : accelerators()) {
    auto *shortcut = new QShortcut(QKeySequence(a.key), this);
    int id = a.command;
    connect(shortcut, &QShortcut::activated, this, [this, id] { onCmdMsg(id, true); });
  }
}

void CMainFrame::createactions() {
  for (const MenuEntry &e : mainmenu()) {
    if (e.kind != MenuKind::item) continue;
    auto *action = new QAction(menutext(e.text), this);
    setresourceid(action, e.command);
    action->setStatusTip(commandprompt(e.command));
    QString tip = commandtip(e.command);
    if (!tip.isEmpty()) action->setToolTip(tip);
    QPixmap image = toolbarimage(e.command);
    if (!image.isNull()) action->setIcon(QIcon(image));
    action->setIconVisibleInMenu(false);  // the images are the toolbar's
    int id = e.command;
    connect(action, &QAction::triggered, this, [this, id] { onCmdMsg(id, true); });
  }
  // Both bars start visible, so both marks start set; togglebar keeps the two in step afterwards.
  for (int id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
    QAction *action = findcommand(this, id);
    action->setCheckable(true);
    action->setChecked(true);
  }
}

void CMainFrame::createmenu() {
  // Items and separators go into the popup opened last, so the table has to begin with a popup
  // entry; menu is null until then.
  QMenu *menu = nullptr;
  for (const MenuEntry &e : mainmenu()) {
    switch (e.kind) {
    case MenuKind::popup: menu = menuBar()->addMenu(menutext(e.text)); break;
    case MenuKind::separator: menu->addSeparator(); break;
    case MenuKind::item: menu->addAction(findcommand(this, e.command)); break;
    }
  }
}

void CMainFrame::createbars() {
  // The toolbar and the dialog bar are the two bands of the top area; their
  // handles are the bands' grippers.
  m_toolbar = new QToolBar(this);
  m_toolbar->setObjectName(QStringLiteral("toolbar"));
  setresourceid(m_toolbar, IDW_TOOLBAR);
  m_toolbar->setIconSize(QSize(16, 15));
  m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (int id : toolbarbuttons()) {
    if (id == 0)
      m_toolbar->addSeparator();
    else
      m_toolbar->addAction(findcommand(this, id));
  }

  m_dialogbar = new QToolBar(this);
  m_dialogbar->setObjectName(QStringLiteral("dialogbar"));
  setresourceid(m_dialogbar, IDW_DIALOGBAR);
  auto *form = new QWidget(m_dialogbar);
  buildform(form, dialogtemplate(IDD_DIALOGBAR));
  m_dialogbar->addWidget(form);

  for (QToolBar *bar : {m_toolbar, m_dialogbar}) {
    bar->setMovable(true);
    bar->setFloatable(false);
    bar->setAllowedAreas(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, bar);
  }
  // Side by side the two bands need more room than a small screen (or a
  // large scale factor) leaves; the dialog bar then goes below, as a rebar
  // wraps its bands.
  int together = m_toolbar->sizeHint().width() + m_dialogbar->sizeHint().width() + 2 * framereservewidth;
  // The width comes back smaller only when the bands don't fit. With hints of 500 and 400,
  // together is 932: room for 800 brings the break, room for 1200 keeps one row. Only the width is
  // read, so the height of 1 is a filler.
  if (together > fittoscreen(this, QSize(together, 1)).width()) insertToolBarBreak(m_dialogbar);
}

void CMainFrame::createstatusbar() {
  m_statusbar = new QStatusBar(this);
  setresourceid(m_statusbar, IDW_STATUS_BAR);
  setStatusBar(m_statusbar);
  m_message = new QLabel(loadtext(IDS_IDLEMESSAGE), m_statusbar);
  m_statusbar->addWidget(m_message, 1);
  for (int i = 0; i < 3; ++i) {
    auto *pane = new QLabel(m_statusbar);
    setresourceid(pane, indicatorids[i]);
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane->setAlignment(Qt::AlignCenter);
    // Measured from the pane's full text, so the pane keeps its width while the text is empty and
    // its neighbours don't jump.
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(loadtext(indicatorids[i])) + 8);
    m_indicators[i] = pane;
    m_statusbar->addPermanentWidget(pane);
  }
  updateIndicators();
#ifdef _WIN32
  auto *timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &CMainFrame::updateIndicators);
  timer->start(250);
#endif
}

void CMainFrame::updateIndicators() {
  for (int i = 0; i < 3; ++i)
    m_indicators[i]->setText(lockkeyon(indicatorids[i]) ? loadtext(indicatorids[i]) : QString());
}

QString CMainFrame::messageText() const { return m_message->text(); }

void CMainFrame::showfile(const QString &path, const QString &info) {
  QString title = loadtext(IDR_MAINFRAME);
  if (!path.isEmpty()) title = QFileInfo(path).fileName() + QStringLiteral(" – ") + title;
  setWindowTitle(title);
  if (auto *label = qobject_cast<QLabel *>(findcontrol(m_dialogbar, IDC_FILEINFO))) {
    label->setText(info);
    label->setToolTip(QDir::toNativeSeparators(path));
  }
}

// Handled here, the tip goes into the m_message label. QMainWindow would show it as a temporary
// message of the status bar, which covers the label. An empty tip, sent when the pointer leaves an
// item, brings the idle text back.
bool CMainFrame::event(QEvent *event) {
  if (event->type() == QEvent::StatusTip) {
    QString tip = static_cast<QStatusTipEvent *>(event)->tip();
    m_message->setText(tip.isEmpty() ? loadtext(IDS_IDLEMESSAGE) : tip);
    return true;
  }
  return QMainWindow::event(event);
}

void CMainFrame::togglebar(QWidget *bar, int command) {
  // isHidden tells the bar's own flag, not whether it is on screen, so the toggle is right even
  // while the main window itself isn't shown.
  bar->setHidden(!bar->isHidden());
  // A click has already flipped the check mark, an accelerator has not, so the mark is set from
  // the bar's state. setChecked doesn't emit triggered, so the command doesn't run again.
  findcommand(this, command)->setChecked(!bar->isHidden());
}

// With run false the two bar cases answer true and change nothing, which is how the constructor
// finds out what to enable.
bool CMainFrame::onCmdMsg(int id, bool run) {
  if (m_view->onCmdMsg(id, run)) return true;
  switch (id) {
  case ID_VIEW_TOOLBAR:
    if (run) togglebar(m_toolbar, id);
    return true;
  case ID_VIEW_STATUS_BAR:
    if (run) togglebar(m_statusbar, id);
    return true;
  default: return m_app->onCmdMsg(id, run);
  }
}
