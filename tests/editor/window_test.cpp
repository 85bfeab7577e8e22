// The editor's windows driven as a user would: menu commands, the file
// dialog, the list and change dialogs, on real files.  Modal dialogs are
// handled by timers that wait for the dialog to become the active modal
// widget, act on it and close it.
#include "tests/editor/records.h"
#include "editor/changemappingdlg.h"
#include "editor/editorapp.h"
#include "editor/form.h"
#include "editor/infodlg.h"
#include "editor/mainframe.h"
#include "editor/mapping.h"
#include "editor/mappinglistdlg.h"
#include "editor/newmappingdlg.h"
#include "editor/tableedit.h"

#include <functional>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QRegularExpression>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Set when a wait runs out in waitmodal, or in cleanup when a handler is still pending there. init
// clears it and the last line of cleanup fails the test on it, so a dialog that never opened is
// reported even where the test's own checks pass.
bool modalmissed = false;  // a dialog that was waited for never came
// Goes up by one for each onmodal call and down by one when waitmodal finds its dialog or gives
// up. Above zero at the end of a test means that a dialog the test counted on was never opened.
int modalwaiting = 0;      // handlers of this test that still wait
// A handler holds references into its test function's frame, so once that
// test is over its waits end without calling it: left running, it would act
// on the next test's dialogs and write into a frame that is gone.
int modalround = 0;

// Polls by chaining single-shot timers: each firing looks once and, if the wanted dialog is not on
// top, arms the next with tries + 1. The timers fire inside the dialog's own nested event loop,
// which is how a handler can run while the call that opened the dialog is still blocked.
template <class T>
void waitmodal(std::function<void(T *)> fn, int round, int tries) {
  // Everything is captured by value because onmodal has returned by the time the timer fires. With
  // 10 ms per look and tries counted from 0, the wait gives up at tries 1001, a little over ten
  // seconds after the start.
  QTimer::singleShot(10, qApp, [fn, round, tries] {
    if (round != modalround) return;
    // Looks at the innermost modal widget alone. A handler for a list dialog therefore keeps
    // waiting while a message box lies over it, and handlers for different classes can wait at the
    // same time without taking each other's dialog.
    QWidget *w = QApplication::activeModalWidget();
    if (T *t = qobject_cast<T *>(w)) {
      --modalwaiting;
      fn(t);
    } else if (tries > 1000) {
      --modalwaiting;
      modalmissed = true;
      // Closing the widget ends the nested event loop in which the test is stuck, so the test
      // function goes on to its checks and cleanup can report the miss.
      if (w) w->close();
    } else {
      waitmodal<T>(fn, round, tries + 1);
    }
  });
}

// Calls fn with the next modal widget of class T once it is the active one.
// If none comes within ten seconds, whatever modal widget is open is closed
// so the test fails instead of hanging.
template <class T>
void onmodal(std::function<void(T *)> fn) {
  // Has to be called before the click or trigger that opens the dialog, because that call does not
  // return until the dialog is closed. The current round goes along, so cleanup can call off the
  // wait by raising modalround.
  ++modalwaiting;
  waitmodal<T>(fn, modalround, 0);
}


// True when the file could be opened and took every byte. WriteOnly empties a file that is already
// there, so the tests also use this to replace a table while the list dialog is open.
bool writefile(const QString &path, const QByteArray &b) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

// A file that cannot be opened reads as "<missing>", which keeps it apart from an empty one:
// newfileinvanishedfolder expects an empty file to have been written, and a plain empty result
// would pass there without any file.
QByteArray readback(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The text of the Hex column: the bytes filled up with zeros to the ten of a slot, then two
// lower-case digits for each. "ae" gives 0x6165 followed by sixteen zeros.
QString hex(const QByteArray &b) { return QStringLiteral("0x") + QString::fromLatin1(b.leftJustified(10, '\0').toHex()); }

// The cast is unchecked, so the control with this id must be a QTableView. The other accessors for
// controls below rest on the same agreement between id and class.
QTableView *listof(QWidget *dlg) { return static_cast<QTableView *>(findcontrol(dlg, IDC_MAPPINGLIST)); }

// The rows of the list dialog, each as its four cells joined by "|".
QStringList rowsof(QWidget *dlg) {
  // Reads the model and not the painted view, so rows that are scrolled out of sight count too,
  // while the encoding chosen and the ?-filter show in the result.
  QAbstractItemModel *model = listof(dlg)->model();
  QStringList out;
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) cells << model->data(model->index(r, c)).toString();
    out << cells.join(QLatin1Char('|'));
  }
  return out;
}

// click() runs the button's slots before it returns. A button that opens a modal dialog thus
// blocks here until a handler registered earlier has closed that dialog, and what the dialog did
// can be checked on the next line.
void click(QWidget *dlg, int id) { static_cast<QPushButton *>(findcontrol(dlg, id))->click(); }

// Gives the selected row the text "x" and presses OK, which the save refuses:
// the error box's caption and text.
void saverefused(CMappingListDlg *d, QString &caption, QString &text) {
  onmodal<CChangeMappingDlg>([](CChangeMappingDlg *c) {
    static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT))->setText("x");
    click(c, IDOK);
  });
  // Returns once the handler above has pressed OK in the change dialog. The wait for the error box
  // is registered only after that, so it cannot take a box that belongs to the change dialog.
  click(d, IDC_EDITBUTTON);
  onmodal<QMessageBox>([&](QMessageBox *box) {
    caption = box->windowTitle();
    text = box->text();
    box->accept();
  });
  // The references caption and text are filled while this call blocks. The handler closes only the
  // error box, so the list dialog is left open for the caller to inspect and to close.
  click(d, IDOK);
}

// Cancel, and No to the question whether the changes are to be saved.
void discard(QDialog *d) {
  // Needs a list with unsaved changes. Without them no question comes, the handler stays pending
  // and cleanup counts it as a missed dialog.
  onmodal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::No)->click(); });
  click(d, IDCANCEL);
}

// Types text as key events; characters beyond ASCII go one by one with
// their text, which keyClicks cannot do.
void typetext(QWidget *w, const QString &text) {
  // Walks UTF-16 units. A character above U+FFFF would arrive as two key events, one for each
  // surrogate.
  for (QChar ch : text) {
    if (ch.unicode() < 0x80) {
      QTest::keyClick(w, static_cast<char>(ch.unicode()));
    } else {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      // sendEvent delivers at once, which lets the events live on the stack and means the widget
      // has the character before the next one is sent.
      QApplication::sendEvent(w, &press);
      QApplication::sendEvent(w, &release);
    }
  }
}

// A double click as a window system sends it: press, release, the double
// click in place of the second press, release.
void doubleclickat(QWidget *w, QPoint at) {
  // The point is in w's own coordinates and is mapped once for the global position. For a table
  // that widget must be the viewport, since the cells are laid out in it.
  QPointF local(at), global(w->mapToGlobal(at));
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    // The buttons argument tells the state after the event: on a release the left button is no
    // longer held, although it is the button that caused the event.
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, global, Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  }
}

// Saved under name, with "@2x" before the extension at a scale factor of 2.
void screenshot(QWidget *w, const QString &name) {
  // mkpath also succeeds when the folder is there already, so no test depends on another one
  // having made it.
  QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
  QString file = name;
  if (qreal ratio = w->devicePixelRatioF(); ratio != 1)
    file.insert(file.lastIndexOf(QLatin1Char('.')), QStringLiteral("@%1x").arg(ratio));
  w->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + file);
}

// A code-point table like the shipped one: every character of a few
// alphabets mapped to its UTF-8 bytes.
QByteArray sampletable() {
  // Prefers the shipped table and builds one only if that cannot be opened. The built table has 95
  // + 224 + 57 + 64 + 32 = 472 records. Its ranges rise and do not overlap, so each record gives
  // one row, and U+00E4 and U+3042, which the screenshot tests look for, are both in it.
  QFile shipped(QStringLiteral(LEXIFORM_BIN_DIR "/utf8.lxt"));
  if (shipped.open(QIODevice::ReadOnly)) return shipped.readAll();
  QByteArray file;
  const std::pair<int, int> ranges[] = {{0x20, 0x7E}, {0xA0, 0x17F}, {0x391, 0x3C9}, {0x410, 0x44F}, {0x3041, 0x3060}};
  for (auto [from, to] : ranges)
    for (int code = from; code <= to; ++code)
      file += rec(static_cast<quint16>(code), QString(QChar(code)).toUtf8());
  return file;
}

QComboBox *encodingof(QWidget *dlg) { return static_cast<QComboBox *>(findcontrol(dlg, IDC_ENCODING)); }
QCheckBox *filterof(QWidget *dlg) { return static_cast<QCheckBox *>(findcontrol(dlg, IDC_QUESTIONSONLY)); }
QLineEdit *findboxof(QWidget *dlg) { return static_cast<QLineEdit *>(findcontrol(dlg, IDC_FIND)); }
// The line under the list, such as "5 Einträge, 2 mit ?": the number of entries and how many of
// them have the text "?".
QString countof(QWidget *dlg) { return static_cast<QLabel *>(findcontrol(dlg, IDC_ENTRYCOUNT))->text(); }

// The name is looked up among the box's items. QVERIFY2 returns from this helper only: the test is
// marked as failed but the calling handler goes on, and so still closes its dialogs.
void chooseencoding(QWidget *dlg, const QString &name) {
  QComboBox *box = encodingof(dlg);
  int i = box->findText(name);
  QVERIFY2(i >= 0, qPrintable(name));
  box->setCurrentIndex(i);
}

// The code of the list's current row, -1 when there is none.
int currentcode(QWidget *dlg) {
  // The current cell may be in any column, so the code is taken from column 0 of its row, which
  // holds it as a decimal number.
  QTableView *list = listof(dlg);
  QModelIndex current = list->currentIndex();
  return current.isValid() ? list->model()->data(current.siblingAtColumn(0)).toInt() : -1;
}

// The codes of the list's rows.
QList<int> codesof(QWidget *dlg) {
  QAbstractItemModel *model = listof(dlg)->model();
  QList<int> out;
  for (int r = 0; r < model->rowCount(); ++r) out << model->data(model->index(r, 0)).toInt();
  return out;
}

// Looks among the rows now shown, so with the ?-filter on a code that is filtered out counts as
// not found. As in chooseencoding, a failure here does not stop the handler that called.
void selectcode(QWidget *dlg, int code) {
  QTableView *list = listof(dlg);
  int row = static_cast<int>(codesof(dlg).indexOf(code));
  QVERIFY2(row >= 0, qPrintable(QString::number(code)));
  list->selectRow(row);
}

// Whether the find box shows that its code has no row.
bool findmissed(QWidget *dlg) {
  // A miss is told by colour: the box's background then differs from that of the list. Comparing
  // the two palettes avoids naming a colour, which could change with the style.
  QLineEdit *box = findboxof(dlg);
  return box->palette().color(QPalette::Base) != listof(dlg)->palette().color(QPalette::Base);
}

}  // namespace

// Qt Test runs the private slots in the order declared, with init before and cleanup after each
// one. A slot ending in _data is no test but fills the table for the slot of the same name, which
// then runs once for each row, again with init and cleanup around it. So no test sees the
// application object or the folder of another.
class TestWindows : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void init();
  void cleanup();
  void startup();
  void statusprompts();
  void toggles();
  void accelerators();
  void about();
  void guard();
  void selectfile();
  void listandsave_data();
  void listandsave();
  void edit_data();
  void edit();
  void cancel();
  void doubleclick();
  void secondeditneedsselect();
  void unreadablefile_data();
  void unreadablefile();
  void savefailure();
  void readonlyfile();
  void newfileinvanishedfolder();
  void unicodepath();
  void encodingchoice_data();
  void encodingchoice();
  void openingencoding();
  void mergeonsave_data();
  void mergeonsave();
  void diskchange();
  void undoredo();
  void foreignfile_data();
  void foreignfile();
  void commandline();
  void language();
  void editinencoding_data();
  void editinencoding();
  void questionfilter();
  void find_data();
  void find();
  void newentry_data();
  void newentry();
  void newtable();
  void deleteentry_data();
  void deleteentry();
  void homeend_data();
  void homeend();
  void resize_data();
  void resize();
  void fitsscreen();
  void screenshots();
  void listscreenshots();

private:
  // Runs the file command and answers its dialog with path. The file need not exist, and it
  // returns once the dialog is closed.
  void selectpath(const QString &path);
  // Select File with path, then the mapping edit with fn on the list dialog.
  void editmapping(const QString &path, std::function<void(CMappingListDlg *)> fn);
  // Asks m_app each time, because secondeditneedsselect and language replace m_app in the middle
  // of a test. A frame pointer kept from before that must not be used afterwards.
  CMainFrame *frame() const { return m_app->mainWindow(); }

  // Built anew in init. Tests that need a second start of the program assign another one, and the
  // settings are what carries over between the two.
  std::unique_ptr<CEditorApp> m_app;
  // The folder for the files of one test run, deleted with its contents when the object goes.
  // Since each data row gets its own, nearly all tests can use the same file name, utf8.lxt.
  std::unique_ptr<QTemporaryDir> m_dir;
};

void TestWindows::init() {
  modalmissed = false;
  // Every test starts as a first start, with no last file.
  QSettings(QSettings::IniFormat, QSettings::UserScope, "lexiform", "lexiform-editor").clear();
  // The folder and then the application are made after the settings were cleared: initInstance
  // would otherwise select the file the test before had left as the last one.
  m_dir = std::make_unique<QTemporaryDir>();
  QVERIFY(m_dir->isValid());
  m_app = std::make_unique<CEditorApp>();
  QVERIFY(m_app->initInstance());
}

void TestWindows::cleanup() {
  // A list with changes would ask; done closes it without.
  while (QWidget *w = QApplication::activeModalWidget()) {
    // Goes from the innermost modal widget outwards, as closing one makes the next the active one.
    // The cast picks out the list dialog, for which a plain close could open the question about
    // unsaved changes and block here.
    if (auto *list = qobject_cast<CMappingListDlg *>(w))
      list->done(QDialog::Rejected);
    else
      w->close();
  }
  // The application goes before the folder, so its windows are gone when the files they were
  // opened on are deleted.
  m_app.reset();
  m_dir.reset();
  // A handler can be pending although the ten seconds are not over, when the test ended without
  // opening its dialog. That counts as a miss as well.
  if (modalwaiting > 0) modalmissed = true;
  modalwaiting = 0;
  // Timers of this test that are still to fire carry the old number and return without doing
  // anything.
  ++modalround;
  // Comes last because the macro returns from the function on failure. By now the counter and the
  // round are set for the next test, whatever the result.
  QVERIFY2(!modalmissed, "an expected dialog did not appear");
}

namespace {

// Types the file's name into the file dialog and confirms it.  The dialog's
// folder view fills in the background and may still change its selection,
// so a dialog that stays open is given the name again.
void choosefile(QFileDialog *d, const QString &path, int tries = 0) {
  // "listView" and "fileNameEdit" are the object names inside Qt's own file dialog, so this needs
  // that dialog and not the system's native one. The view may be missing, the name box may not.
  QFileInfo info(path);
  d->setDirectory(info.path());
  // A selected entry of the folder view can put its own name into the name box, so the selection
  // is dropped before the name is set.
  if (auto *view = d->findChild<QAbstractItemView *>(QStringLiteral("listView"))) view->clearSelection();
  d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(info.fileName());
  // The cast only gets round the access rule. accept is virtual, so QFileDialog's version runs,
  // which checks the name and hides the dialog once it takes it.
  static_cast<QDialog *>(d)->accept();  // QFileDialog hides its accept
  // Still visible means the name was not taken. The retries come 20 ms apart, at most 100 of them,
  // so about two seconds. With d as the timer's context a retry is dropped if the dialog is
  // deleted first.
  if (d->isVisible() && tries < 100)
    QTimer::singleShot(20, d, [d, path, tries] { choosefile(d, path, tries + 1); });
}

}  // namespace

void TestWindows::selectpath(const QString &path) {
  // path is copied into the handler. When trigger returns, the dialog has been answered and
  // selectedPath can be checked.
  onmodal<QFileDialog>([path](QFileDialog *d) { choosefile(d, path); });
  findcommand(frame(), ID_FILE_SELECT)->trigger();
}

// The common course of most tests: select the file, open the list, let fn work on it, close it. A
// box that comes before the list, such as the notice about a cut-off record, needs its own onmodal
// before this is called, since fn runs only when the list itself is on top.
void TestWindows::editmapping(const QString &path, std::function<void(CMappingListDlg *)> fn) {
  selectpath(path);
  QCOMPARE(m_app->selectedPath(), path);
  bool shown = false;
  // Capturing shown by reference holds because trigger below blocks until the list is closed. fn
  // is copied, but the references inside it point into the test function, which is blocked as
  // well.
  onmodal<CMappingListDlg>([&shown, fn](CMappingListDlg *d) {
    shown = true;
    fn(d);
    // Tests that do not close the list themselves may leave it open. done ends it without the
    // question about changes, so nothing of what fn did is saved by this.
    if (d->isVisible()) d->done(QDialog::Rejected);
  });
  findcommand(frame(), ID_MAPPING_EDIT)->trigger();
  // Fails if the command ended without opening a list. The macro returns from editmapping alone,
  // so the test's own comparisons still run and then compare values that fn never set.
  QVERIFY(shown);
}

// Checks what a first start shows: title, idle text, menus, toolbar, bars and their ids. It relies
// on init having cleared the settings, as a remembered file would change the title and the file
// line.
void TestWindows::startup() {
  CMainFrame *f = frame();
  QCOMPARE(f->windowTitle(), QString("Lexiform"));
  QCOMPARE(f->messageText(), QString("Bereit"));
  QVERIFY(f->isVisible());
  QCOMPARE(m_app->selectedPath(), QString());

  // The items of all four menus go into one flat list, each separator as "-". A command that moves
  // to another menu therefore shows only if its place in the whole sequence changes.
  QStringList menus, items;
  for (QAction *menu : f->menuBar()->actions()) {
    menus << menu->text();
    for (QAction *a : menu->menu()->actions()) items << (a->isSeparator() ? QString("-") : a->text());
  }
  QCOMPARE(menus, QStringList({"&Datei", "&Bearbeiten", "&Ansicht", "&Hilfe"}));
  QCOMPARE(items, QStringList({"Datei &wählen...", "Unicodes &editieren", "-", "&Beenden", "&Rückgängig\tStrg+Z", "-",
                               "&Ausschneiden\tStrg+X", "&Kopieren\tStrg+C", "&Einfügen\tStrg+V", "&Symbolleiste",
                               "Status&leiste", "&Info über Lexiform..."}));

  // Commands without a handler are disabled, in the menu and on the toolbar.
  for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE}) {
    // The number of the command is given with the failure, as the loop would otherwise not tell
    // which one it was.
    QVERIFY2(!findcommand(f, id)->isEnabled(), qPrintable(QString::number(id)));
  }
  for (int id : {ID_FILE_SELECT, ID_MAPPING_EDIT, ID_APP_EXIT, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_APP_ABOUT}) {
    QVERIFY2(findcommand(f, id)->isEnabled(), qPrintable(QString::number(id)));
  }
  // Each button becomes one string of id, state and tooltip, such as "57635 off Ausschneiden", so
  // one comparison covers order, separators, state and text.
  QStringList buttons;
  for (QAction *a : f->toolBar()->actions()) {
    if (a->isSeparator()) {
      buttons << "-";
      continue;
    }
    // The state is read from the button widget and not from the action, so it shows that a
    // disabled command reaches the toolbar.
    QWidget *button = f->toolBar()->widgetForAction(a);
    buttons << QString("%1 %2 %3").arg(resourceid(a)).arg(button->isEnabled() ? "on" : "off").arg(a->toolTip());
  }
  QCOMPARE(buttons, QStringList({"57635 off Ausschneiden", "57634 off Kopieren", "57637 off Einfügen", "-",
                                 "57664 on Info"}));
  QCOMPARE(findcommand(f, ID_EDIT_COPY)->statusTip(), QString("Kopiert die Auswahl in die Zwischenablage."));

  // No file yet: the dialog bar's file line is empty.
  auto *label = qobject_cast<QLabel *>(findcontrol(f->dialogBar(), IDC_FILEINFO));
  QVERIFY(label);
  QCOMPARE(label->text(), QString());
  QCOMPARE(resourceid(f->toolBar()), IDW_TOOLBAR);
  QCOMPARE(resourceid(f->dialogBar()), IDW_DIALOGBAR);
  QCOMPARE(f->toolBarArea(f->toolBar()), Qt::TopToolBarArea);
  QCOMPARE(f->toolBarArea(f->dialogBar()), Qt::TopToolBarArea);
  QCOMPARE(resourceid(f->statusBar()), IDW_STATUS_BAR);
  QCOMPARE(f->centralWidget(), f->clientView());
  QCOMPARE(resourceid(f->clientView()), IDW_PANE_FIRST);
  for (int id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL})
    QVERIFY2(qobject_cast<QLabel *>(findcontrol(f->statusBar(), id)), qPrintable(QString::number(id)));

  QCOMPARE(f->contextMenuPolicy(), Qt::NoContextMenu);
  // Qt's standard texts are German where the translation is installed.
  if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm"))
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Abbrechen"));

  // A window has to be exposed before it is grabbed, so that its layout is final in the picture.
  QVERIFY(QTest::qWaitForWindowExposed(f));
  screenshot(f, "mainwindow.png");
  QMenu *edit = f->menuBar()->actions().at(1)->menu();
  // popup returns at once, unlike exec, so the menu can be grabbed from here without a handler. It
  // is closed by hand at the end, or it would stay open into cleanup.
  edit->popup(f->mapToGlobal(QPoint(60, 20)));
  QVERIFY(QTest::qWaitForWindowExposed(edit));
  screenshot(edit, "editmenu.png");
  edit->close();
}

// Follows the prompt in the status bar through its three sources: a highlighted menu item, leaving
// the menu, and the mouse over a toolbar button.
void TestWindows::statusprompts() {
  CMainFrame *f = frame();
  QAction *about = findcommand(f, ID_APP_ABOUT);
  about->showStatusText(f->menuBar());  // what a highlighted menu item does
  QCOMPARE(f->messageText(), QString("Zeigt Programm-, Versions- und Copyrightinformationen an."));
  // An empty tip is what Qt sends when the highlight leaves an item. The frame must answer it with
  // its idle text and not with an empty line.
  QStatusTipEvent idle{QString()};
  QApplication::sendEvent(f->menuBar(), &idle);
  QCOMPARE(f->messageText(), QString("Bereit"));

  // Fly-by prompt of a toolbar button.
  QWidget *button = f->toolBar()->widgetForAction(about);
  QCOMPARE(button->statusTip(), about->statusTip());
  QStatusTipEvent flyby(button->statusTip());
  QApplication::sendEvent(button, &flyby);
  QCOMPARE(f->messageText(), about->statusTip());
}

// Triggers each command twice, so hiding and showing are both checked, and the check mark has to
// follow the bar each time. The bar pointers are taken once, before the loop, so the command must
// hide the bar and not replace it.
void TestWindows::toggles() {
  CMainFrame *f = frame();
  struct Case {
    int command;
    QWidget *bar;
  } cases[] = {{ID_VIEW_TOOLBAR, f->toolBar()}, {ID_VIEW_STATUS_BAR, f->statusBar()}};
  for (const Case &c : cases) {
    QAction *action = findcommand(f, c.command);
    QVERIFY(action->isCheckable());
    QVERIFY(action->isChecked());
    QVERIFY(c.bar->isVisible());
    action->trigger();
    QVERIFY(!c.bar->isVisible());
    QVERIFY(!action->isChecked());
    action->trigger();
    QVERIFY(c.bar->isVisible());
    QVERIFY(action->isChecked());
  }
  // The dialog bar is a band of its own and stays.
  findcommand(f, ID_VIEW_TOOLBAR)->trigger();
  // The toolbar has just been hidden by a third trigger. The dialog bar lies in the same top area
  // and must not go with it.
  QVERIFY(f->dialogBar()->isVisible());
}

// None of these keys may have a visible effect while no file is selected: no dialog opens, the
// frame and the toolbar stay, and no path is set. The edit commands among them are disabled, as
// startup checks.
void TestWindows::accelerators() {
  CMainFrame *f = frame();
  // Shortcuts are matched for the active window. Keys sent earlier could be ignored for that
  // reason alone, and the test would pass without testing anything.
  QVERIFY(QTest::qWaitForWindowActive(f));
  const QKeyCombination keys[] = {Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_V, Qt::CTRL | Qt::Key_X,
                                  Qt::CTRL | Qt::Key_Z, QKeyCombination(Qt::Key_F6), Qt::SHIFT | Qt::Key_F6,
                                  Qt::ALT | Qt::Key_Backspace, Qt::SHIFT | Qt::Key_Delete, Qt::CTRL | Qt::Key_Insert,
                                  Qt::SHIFT | Qt::Key_Insert};
  for (QKeyCombination k : keys) {
    QTest::keyClick(f->clientView(), k.key(), k.keyboardModifiers());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
  }
  QVERIFY(f->isVisible());
  QVERIFY(f->toolBar()->isVisible());
  QCOMPARE(m_app->selectedPath(), QString());
}

// The handler collects the texts and the checks follow after trigger: a failing macro inside the
// handler would leave before the OK click and keep the dialog open.
void TestWindows::about() {
  QString caption, text;
  onmodal<CInfoDlg>([&](CInfoDlg *d) {
    caption = d->windowTitle();
    text = static_cast<QLabel *>(findcontrol(d, IDC_STATIC))->text();
    screenshot(d, "aboutbox.png");
    click(d, IDOK);
  });
  findcommand(frame(), ID_APP_ABOUT)->trigger();
  QCOMPARE(caption, QString("Info über Lexiform"));
  // The version of every program of the project.
  QCOMPARE(text, QString("Lexiform Version " LEXIFORM_VERSION));
  // The comparison above would also hold if the version macro were empty on both sides. This asks
  // for at least two numbers with a dot, so "1.2" passes and "1" does not.
  QVERIFY(QString(LEXIFORM_VERSION).contains(QRegularExpression("^\\d+\\.\\d+")));
}

// Without a selected file the mapping command must end in an error box with a single button. No
// list handler is registered, so a list opening here would not be answered.
void TestWindows::guard() {
  QString caption, text;
  qsizetype buttons = 0;
  onmodal<QMessageBox>([&](QMessageBox *box) {
    caption = box->windowTitle();
    text = box->text();
    // Read inside the handler, because the box is sure to exist only while it is open.
    buttons = box->buttons().size();
    box->button(QMessageBox::Ok)->click();
  });
  findcommand(frame(), ID_MAPPING_EDIT)->trigger();
  QCOMPARE(caption, QString("Fehler"));
  QCOMPARE(text, QString::fromUtf8("Bitte zuerst eine Datei wählen, dann das Mapping ändern"));
  QCOMPARE(buttons, 1);
}

void TestWindows::selectfile() {
  QStringList filters;
  onmodal<QFileDialog>([&](QFileDialog *d) {
    filters = d->nameFilters();
    d->reject();
  });
  findcommand(frame(), ID_FILE_SELECT)->trigger();
  QCOMPARE(filters, QStringList({"LXT-Dateien (*.lxt)", "Alle Dateien (*.*)"}));
  QCOMPARE(m_app->selectedPath(), QString());

  // A name typed for a file that does not exist yet is taken.
  QString dir = m_dir->path();
  // Types the name with key events and confirms with Return, the way a user does it, where
  // choosefile sets the text and calls accept. The dialog must take a name that no file has yet.
  onmodal<QFileDialog>([dir](QFileDialog *d) {
    d->setDirectory(dir);
    auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    typetext(name, QStringLiteral("neu.lxt"));
    QTest::keyClick(name, Qt::Key_Return);
  });
  findcommand(frame(), ID_FILE_SELECT)->trigger();
  QCOMPARE(m_app->selectedPath(), m_dir->filePath("neu.lxt"));

  // Cancel keeps an earlier choice.
  onmodal<QFileDialog>([](QFileDialog *d) { d->reject(); });
  findcommand(frame(), ID_FILE_SELECT)->trigger();
  QCOMPARE(m_app->selectedPath(), m_dir->filePath("neu.lxt"));
}

// Each row gives the bytes on disk, the rows the list must show, and the bytes OK must write
// although nothing was edited. So these cases also define how saving tidies a file.
void TestWindows::listandsave_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QByteArray>("saved");

  QByteArray a = rec(0x41, "A");
  QTest::newRow("one record") << a << QStringList{"65|A|A|0x41000000000000000000"} << a;
  // A text whose first byte is zero counts as empty, even with an "A" behind the zero: the record
  // gets no row and is gone after OK. The length 2 is given because the literal would otherwise
  // end at the zero.
  QTest::newRow("empty first byte") << rec(0x40, QByteArray("\0A", 2)) + a << QStringList{"65|A|A|" + hex("A")} << a;
  // Of two records with one code the later wins, and the file is saved with that one alone.
  QTest::newRow("duplicate codes") << rec(0x41, "a") + rec(0x41, "b") << QStringList{"65|A|b|" + hex("b")}
                                   << rec(0x41, "b");
  // The file may hold its records in any order. The list shows them by rising code, and OK writes
  // them in that order.
  QTest::newRow("descending order") << rec(0xE4, "ae") + a
                                    << QStringList{"65|A|A|" + hex("A"), QString::fromUtf8("228|ä|ae|") + hex("ae")}
                                    << a + rec(0xE4, "ae");
  // 14 bytes: one whole record and 2 bytes over, which are a code without any text. The remainder
  // gives no row and OK drops it.
  QTest::newRow("cut-off last record") << a + QByteArray("\x42\0", 2) << QStringList{"65|A|A|" + hex("A")} << a;
  // 15 bytes: the remainder has a code and one byte of text, so it becomes a row, and OK writes it
  // as a full record filled up with zeros.
  QTest::newRow("cut-off text") << a + QByteArray("\x42\0b", 3)
                                << QStringList{"65|A|A|" + hex("A"), "66|B|b|" + hex("b")} << a + rec(0x42, "b");
}

void TestWindows::listandsave() {
  QFETCH(QByteArray, file);
  QFETCH(QStringList, rows);
  QFETCH(QByteArray, saved);
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, file));
  QStringList shown, headers;
  bool closed = false;
  // A cut-off last record is told before the list opens.
  QString notice;
  // Registered only for a size that is not a multiple of 12. For the other rows no notice comes,
  // and a handler left waiting would fail the test in cleanup.
  if (file.size() % 12 != 0) {
    onmodal<QMessageBox>([&](QMessageBox *box) {
      notice = box->text();
      box->accept();
    });
  }
  editmapping(path, [&](CMappingListDlg *d) {
    shown = rowsof(d);
    for (int c = 0; c < 4; ++c) headers << listof(d)->model()->headerData(c, Qt::Horizontal).toString();
    click(d, IDOK);
    closed = !d->isVisible();
  });
  QCOMPARE(headers, QStringList({"Index", "Unicode", "Mapping", "Hex"}));
  QCOMPARE(shown, rows);
  QVERIFY(closed);
  QCOMPARE(readback(path), saved);
  if (file.size() % 12 != 0) {
    QString bytes = QString::number(file.size() % 12);
    // The remainder decides the wording: up to 2 bytes hold no text and the notice says the entry
    // is left out, from 3 bytes on it says the entry is padded. 14 % 12 = 2 takes the second text,
    // 15 % 12 = 3 the first.
    QString expected = file.size() % 12 > 2
                           ? QString::fromUtf8("Der letzte Eintrag der Datei %1 ist unvollständig (%2 von 12 Bytes); OK "
                                               "speichert ihn mit Nullbytes aufgefüllt.")
                           : QString::fromUtf8("Der letzte Eintrag der Datei %1 ist unvollständig (%2 von 12 Bytes) und "
                                               "wird nicht gelesen; OK lässt ihn weg.");
    QCOMPARE(notice, expected.arg(QDir::toNativeSeparators(path), bytes));
  }
}

// Typed is what the keys send, mapping what the list shows afterwards, slot the bytes that are
// saved. The file is plain ASCII and so opens as Latin-1, which is why é becomes the single byte
// E9.
void TestWindows::edit_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("mapping");
  QTest::addColumn<QByteArray>("slot");

  QTest::newRow("abc to x") << "x" << "x" << QByteArray("x");
  // The box takes ten characters, so "k" and "l" are lost while typing and no error box comes.
  QTest::newRow("twelve characters") << "abcdefghijkl" << "abcdefghij" << QByteArray("abcdefghij");
  QTest::newRow("e acute") << QString::fromUtf8("é") << QString::fromUtf8("é") << QByteArray("\xE9");
  // An emptied text takes the record out of the file: the expected bytes in edit then begin with
  // the record for B.
  QTest::newRow("empty text") << "" << "" << QByteArray();
}

void TestWindows::edit() {
  QFETCH(QString, typed);
  QFETCH(QString, mapping);
  QFETCH(QByteArray, slot);
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "abc") + rec(0x42, "b")));
  QString before, character, after, info;
  QStringList rows;
  // The change dialog's handler is registered inside the list's handler, as the list must be open
  // before its edit button can be pressed. Rows are read before OK, while the list still exists.
  editmapping(path, [&](CMappingListDlg *d) {
    onmodal<CChangeMappingDlg>([&](CChangeMappingDlg *c) {
      auto *edit = static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT));
      before = edit->text();
      character = static_cast<QLabel *>(findcontrol(c, IDC_CHARACTER))->text();
      info = static_cast<QLabel *>(findcontrol(c, IDC_CHANGEINFO))->text();
      edit->clear();
      typetext(edit, typed);
      click(c, IDOK);
    });
    click(d, IDC_EDITBUTTON);  // row 0 is selected when the list opens
    rows = rowsof(d);
    click(d, IDOK);
  });
  QCOMPARE(before, QString("abc"));
  QCOMPARE(character, QString("A"));
  // The info line holds the code, the bytes of the text in hex and the encoding they are read in:
  // 61 62 63 is "abc".
  QCOMPARE(info, QString::fromUtf8("U+0041 · 61 62 63 · Latin-1"));
  // An emptied slot keeps its row until the list is built again.
  QCOMPARE(rows, QStringList({"65|A|" + mapping + "|" + hex(slot), "66|B|b|" + hex("b")}));
  QCOMPARE(readback(path), (slot.isEmpty() ? QByteArray() : rec(0x41, slot)) + rec(0x42, "b"));
}

void TestWindows::cancel() {
  QString path = m_dir->filePath("utf8.lxt");
  QByteArray file = rec(0x41, "abc");
  QVERIFY(writefile(path, file));
  QStringList afterchangecancel, afterchange;
  QString question;
  bool stayed = false;
  editmapping(path, [&](CMappingListDlg *d) {
    // The first change is typed and then cancelled, the second is confirmed. Comparing the rows
    // after each shows that Cancel in the change dialog leaves the row alone while OK alters the
    // list, though not yet the file.
    onmodal<CChangeMappingDlg>([](CChangeMappingDlg *c) {
      typetext(findcontrol(c, IDC_MAPPINGEDIT), "zz");
      click(c, IDCANCEL);
    });
    click(d, IDC_EDITBUTTON);
    afterchangecancel = rowsof(d);
    onmodal<CChangeMappingDlg>([](CChangeMappingDlg *c) {
      static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT))->setText("x");
      click(c, IDOK);
    });
    click(d, IDC_EDITBUTTON);
    afterchange = rowsof(d);
    // Changes are not thrown away without a question: Cancel (Abbrechen)
    // keeps the list, No discards.
    onmodal<QMessageBox>([&](QMessageBox *box) {
      question = box->text();
      screenshot(box, "savequestion.png");
      box->button(QMessageBox::Cancel)->click();
    });
    // The same button is pressed twice with a different answer each time. stayed is read between
    // the two, after the answer that must keep the list open.
    click(d, IDCANCEL);
    stayed = d->isVisible();
    onmodal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::No)->click(); });
    click(d, IDCANCEL);
  });
  QCOMPARE(question, QString::fromUtf8("Änderungen speichern?"));
  QVERIFY(stayed);
  QCOMPARE(afterchangecancel, QStringList{"65|A|abc|" + hex("abc")});
  QCOMPARE(afterchange, QStringList{"65|A|x|" + hex("x")});
  QCOMPARE(readback(path), file);

  // The next mapping edit reads the file again.
  QStringList reopened;
  // A second opening has to show the old text, which proves that the discarded change was not kept
  // in memory either. Escape closes the list here without a question, since nothing has been
  // changed.
  editmapping(path, [&](CMappingListDlg *d) {
    reopened = rowsof(d);
    QTest::keyClick(listof(d), Qt::Key_Escape);
  });
  QCOMPARE(reopened, QStringList{"65|A|abc|" + hex("abc")});
  QCOMPARE(readback(path), file);
}

void TestWindows::doubleclick() {
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "a") + rec(0x42, "b") + rec(0x43, "c")));
  QStringList characters;
  bool listopen = false;
  editmapping(path, [&](CMappingListDlg *d) {
    QTableView *list = listof(d);
    // One handler serves both ways of opening: it notes the character of the row and cancels, so
    // the list is unchanged for the next step.
    auto remember = [&](CChangeMappingDlg *c) {
      characters << static_cast<QLabel *>(findcontrol(c, IDC_CHARACTER))->text();
      click(c, IDCANCEL);
    };
    // A double click opens the change dialog of its row, and so does Enter
    // on a row: the list stays open.
    onmodal<CChangeMappingDlg>(remember);
    // Row 1 is B. visualRect is in viewport coordinates, so the events must go to the viewport and
    // not to the table.
    QRect cell = list->visualRect(list->model()->index(1, 2));
    doubleclickat(list->viewport(), cell.center());
    onmodal<CChangeMappingDlg>(remember);
    // The double click left row 1 current, so one step down reaches C, and Return opens the change
    // dialog for it.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    listopen = d->isVisible();
  });
  QVERIFY(listopen);
  QCOMPARE(characters, QStringList({"B", "C"}));
}

// A file stays selected after its list is closed, after a restart, and until another is opened.
// The test goes through these in turn on one file and then opens a second one directly.
void TestWindows::secondeditneedsselect() {
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "a") + rec(0x42, "?")));
  editmapping(path, [](CMappingListDlg *d) { click(d, IDOK); });
  // The file stays selected after its edit, and shows where the user is.
  QCOMPARE(m_app->selectedPath(), path);
  QCOMPARE(frame()->windowTitle(), QString::fromUtf8("utf8.lxt – Lexiform"));
  auto *info = static_cast<QLabel *>(findcontrol(frame()->dialogBar(), IDC_FILEINFO));
  // The file line counts the saved entries: A and B, with B's "?" as the one still to do.
  QCOMPARE(info->text(), QDir::toNativeSeparators(path) + QString::fromUtf8(": 2 Einträge, 1 mit ?"));
  bool shown = false;
  onmodal<CMappingListDlg>([&](CMappingListDlg *d) {
    shown = true;
    // Registered a second time without another file dialog: the command must open the list
    // straight away with the path it still has.
    d->done(QDialog::Rejected);
  });
  findcommand(frame(), ID_MAPPING_EDIT)->trigger();
  QVERIFY(shown);

  // The next start selects it again, and its file dialog opens beside it.
  m_app = std::make_unique<CEditorApp>();
  // A second application object on the same settings stands for the next start of the program.
  // Nothing selects a file here, so the path can only come from those settings.
  QVERIFY(m_app->initInstance());
  QCOMPARE(m_app->selectedPath(), path);
  QCOMPARE(frame()->windowTitle(), QString::fromUtf8("utf8.lxt – Lexiform"));
  QString folder;
  onmodal<QFileDialog>([&](QFileDialog *d) {
    folder = d->directory().absolutePath();
    d->reject();
  });
  findcommand(frame(), ID_FILE_SELECT)->trigger();
  QCOMPARE(folder, QFileInfo(path).absolutePath());

  // A file named on the command line opens at once.
  QString other = m_dir->filePath("other.lxt");
  QVERIFY(writefile(other, rec(0x43, "c")));
  QStringList rows;
  onmodal<CMappingListDlg>([&](CMappingListDlg *d) {
    rows = rowsof(d);
    d->done(QDialog::Rejected);
  });
  // Blocks like the menu command while the list is open, so rows is filled when it returns. The
  // path must then be that of the new file and not the remembered one.
  m_app->openFile(other);
  QCOMPARE(rows, QStringList{"67|C|c|" + hex("c")});
  QCOMPARE(m_app->selectedPath(), other);
}

void TestWindows::unreadablefile_data() {
  QTest::addColumn<bool>("folder");
  QTest::addColumn<QString>("reason");
  // Permissions do not stop root, so a folder put in the file's place
  // after it was selected stands in for that case too.
  QTest::newRow("no read permission") << false << "Permission denied";
  QTest::newRow("a folder in its place") << true << "Is a directory";
}

void TestWindows::unreadablefile() {
  QFETCH(bool, folder);
  QFETCH(QString, reason);
#ifdef _WIN32
  if (!folder) QSKIP("read permission is not a file mode here");
#else
  if (!folder && ::geteuid() == 0) QSKIP("root may read any file");
#endif
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "a")));
  // Selected while it can still be read, and spoiled only afterwards, so the error comes from the
  // mapping command and not from the file dialog.
  selectpath(path);
  QCOMPARE(m_app->selectedPath(), path);
  if (folder) {
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir(m_dir->path()).mkdir("utf8.lxt"));
  } else {
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
  }
  QString caption, text;
  bool listshown = false;
  onmodal<QMessageBox>([&](QMessageBox *box) {
    caption = box->windowTitle();
    text = box->text();
    box->accept();
    // Looked at after the box was accepted but before the command returns: a list opening
    // underneath or behind the box would be the active modal widget now.
    listshown = qobject_cast<CMappingListDlg *>(QApplication::activeModalWidget()) != nullptr;
  });
  findcommand(frame(), ID_MAPPING_EDIT)->trigger();
  QCOMPARE(caption, QString("Fehler"));
  QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
  QVERIFY2(text.contains(reason), qPrintable(text));
  QVERIFY(!listshown);
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  if (!folder) {
    // Gives the permission back so that readback can show the content is untouched.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(readback(path), rec(0x41, "a"));
  }
}

void TestWindows::savefailure() {
  // The temporary name beside this file is longer than a file name may be,
  // so the save fails whoever runs the test.
  QString path = m_dir->filePath(QString(245, QLatin1Char('t')) + ".lxt");
  QByteArray file = rec(0x41, "abc");
  QVERIFY(writefile(path, file));
  QString caption, text;
  bool stayed = false;
  QStringList rows;
  editmapping(path, [&](CMappingListDlg *d) {
    saverefused(d, caption, text);
    // Both conditions count: the list must be visible and also be on top again, with the error box
    // gone.
    stayed = d->isVisible() && QApplication::activeModalWidget() == d;
    rows = rowsof(d);
    discard(d);
  });
  QCOMPARE(caption, QString("Fehler"));
  QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
  QVERIFY(stayed);
  QCOMPARE(rows, QStringList{"65|A|x|" + hex("x")});
  QCOMPARE(readback(path), file);
  // One file is left, the original. Hidden files are included so that a temporary file starting
  // with a dot would be seen.
  QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestWindows::readonlyfile() {
  // Also for root, who could write it: a file that nobody may write is
  // read-only on purpose, and the save is refused.
  QString path = m_dir->filePath("utf8.lxt");
  QByteArray file = rec(0x41, "abc");
  QVERIFY(writefile(path, file));
  QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
  QString caption, text;
  bool stayed = false, closed = false;
  QByteArray whilerefused;
  editmapping(path, [&](CMappingListDlg *d) {
    // Leaves the list open with the change to "x" still in it, which the second OK further down
    // then saves.
    saverefused(d, caption, text);
    stayed = d->isVisible() && QApplication::activeModalWidget() == d;
    whilerefused = readback(path);
    // Once the file may be written again, OK saves.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The same dialog saves once the cause is gone: a refused save must not lose the change nor
    // leave the list in a state where OK no longer works.
    click(d, IDOK);
    closed = !d->isVisible();
  });
  QCOMPARE(caption, QString("Fehler"));
  QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
  // The reason is the system's own wording.
#ifdef _WIN32
  QVERIFY2(text.contains(QString::fromUtf8("lässt sich nicht schreiben: Access denied")), qPrintable(text));
#else
  QVERIFY2(text.contains(QString::fromUtf8("lässt sich nicht schreiben: Permission denied")), qPrintable(text));
#endif
  QVERIFY(stayed);
  QCOMPARE(whilerefused, file);
  QVERIFY(closed);
  QCOMPARE(readback(path), rec(0x41, "x"));
  QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The file dialog accepts the name because the folder exists at that time. The folder goes only
// when the list is open, so what fails is the save.
void TestWindows::newfileinvanishedfolder() {
  // A file that does not exist yet opens an empty list; when its folder is
  // gone at OK the dialog stays, and once the folder is back OK saves.
  QString folder = m_dir->filePath("sub");
  QVERIFY(QDir().mkdir(folder));
  QString path = folder + "/neu.lxt";
  int rowcount = -1;
  bool stayed = false, closed = false;
  QString text;
  editmapping(path, [&](CMappingListDlg *d) {
    rowcount = listof(d)->model()->rowCount();
    // Moved away rather than deleted: on Windows the list's watch holds the
    // folder open, and a folder deleted while open stays until it is closed.
    QVERIFY(QDir().rename(folder, folder + "-gone"));
    onmodal<QMessageBox>([&](QMessageBox *box) {
      text = box->text();
      box->accept();
    });
    // Pressed twice around the mkdir: the first OK ends in the error box and keeps the list, the
    // second writes the file.
    click(d, IDOK);
    stayed = d->isVisible();
    QDir().mkdir(folder);
    click(d, IDOK);
    closed = !d->isVisible();
  });
  QCOMPARE(rowcount, 0);
  QVERIFY(stayed);
  QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
  QVERIFY(closed);
  // An empty list is saved as an empty file. readback gives "<missing>" if none was written, so
  // this also proves that the file exists.
  QCOMPARE(readback(path), QByteArray());
}

// Takes a path that is both long and beyond Latin-1 through selecting, reading, editing and
// saving. Five nested folders make up the length.
void TestWindows::unicodepath() {
  QString path = m_dir->path();
  for (int i = 0; i < 5; ++i) path += QString::fromUtf8("/Wörterbücher 日本語 Ελληνικά %1").arg(i);
  QVERIFY(QDir().mkpath(path));
  path += QString::fromUtf8("/Tabelle ü.lxt");
  // Checks the test's own premise: with a shorter path it would pass without having tried a long
  // one.
  QVERIFY(path.toUtf8().size() > 250);
  QVERIFY(writefile(path, rec(0xFC, "ue")));
  QStringList rows;
  editmapping(path, [&](CMappingListDlg *d) {
    rows = rowsof(d);
    onmodal<CChangeMappingDlg>([](CChangeMappingDlg *c) {
      QLineEdit *edit = static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT));
      edit->clear();
      typetext(edit, QString::fromUtf8("ü"));
      click(c, IDOK);
    });
    click(d, IDC_EDITBUTTON);
    click(d, IDOK);
  });
  QCOMPARE(rows, QStringList{QString::fromUtf8("252|ü|ue|") + hex("ue")});
  // What the converter reads: one record, the byte FC.
  QByteArray saved = readback(path);
  QCOMPARE(saved, rec(0xFC, "\xFC"));
  // The length 12 is sure to be there, since the comparison above has already returned if the
  // bytes are not exactly one record.
  MappingRead read = parsemappings({reinterpret_cast<const std::uint8_t *>(saved.constData()), 12});
  QCOMPARE(read.records.size(), std::size_t{1});
  QCOMPARE(mappingtext(read.records[0].text), std::string("\xFC"));
}


// cells gives the first row's text under each encoding in the order of the combo box, detected the
// encoding the file must open in. Bytes that an encoding cannot read are shown as escapes such as
// \xE4.
void TestWindows::encodingchoice_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QString>("detected");
  QTest::addColumn<QStringList>("cells");  // the first row's Mapping in Latin-1, UTF-8, Windows-1252, Shift_JIS

  QTest::newRow("utf-8") << rec(0x41, "A") + rec(0xE4, "\xC3\xA4") << "UTF-8"
                         << QStringList{"A", "A", "A", "A"};
  // C3 A4 is one character in UTF-8 and two in the single-byte encodings. In Shift_JIS each of the
  // two bytes is a half-width katakana or punctuation sign.
  QTest::newRow("utf-8 text") << rec(0xE4, "\xC3\xA4") << "UTF-8"
                              << QStringList{QString::fromUtf8("Ã¤"), QString::fromUtf8("ä"), QString::fromUtf8("Ã¤"),
                                             QString::fromUtf8("ﾃ､")};
  // E4 on its own starts a sequence in UTF-8 and a pair in Shift_JIS. With nothing after it both
  // fail and show the escape, while the two Western encodings read ä.
  QTest::newRow("latin-1 byte") << rec(0xE4, "\xE4") << "Latin-1"
                                << QStringList{QString::fromUtf8("ä"), "\\xE4", QString::fromUtf8("ä"), "\\xE4"};
  // Bytes below 0x80 read the same in all four and give no hint, so the file opens as Latin-1.
  QTest::newRow("ascii only") << rec(0x41, "ae") + rec(0xE4, "?") << "Latin-1" << QStringList{"ae", "ae", "ae", "ae"};
  // The presets open in their encoding by the look of their bytes.
  QTest::newRow("shift_jis bytes") << rec(0x3042, "\x82\xA0")
                                   << (encodingavailable(TextEncoding::shiftjis) ? "Shift_JIS (CP932)" : "Windows-1252")
                                   << QStringList{QString::fromUtf8("\u0082\u00A0"), "\\x82\\xA0",
                                                  QString::fromUtf8("‚\u00A0"), QString::fromUtf8("あ")};
  // 84 is a quotation mark in Windows-1252 but a control character in Latin-1. One such byte is
  // enough to open the file as Windows-1252, although E4 would fit both.
  QTest::newRow("windows-1252 bytes") << rec(0x41, "\x84") + rec(0xE4, "\xE4") << "Windows-1252"
                                      << QStringList{QString(QChar(0x84)), "\\x84", QString::fromUtf8("„"), "\\x84"};
  // The first record alone would look like UTF-8, but FC cannot occur there. The whole file counts
  // and not its first row.
  QTest::newRow("one byte spoils utf-8") << rec(0x41, "\xC3\xA4") + rec(0xFC, "\xFC") << "Latin-1"
                                         << QStringList{QString::fromUtf8("Ã¤"), QString::fromUtf8("ä"),
                                                        QString::fromUtf8("Ã¤"), QString::fromUtf8("ﾃ､")};
}

void TestWindows::encodingchoice() {
  QFETCH(QByteArray, file);
  QFETCH(QString, detected);
  QFETCH(QStringList, cells);
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, file));
  QString label, chosen;
  QStringList items, shown;
  editmapping(path, [&](CMappingListDlg *d) {
    label = static_cast<QLabel *>(findcontrol(d, IDC_ENCODINGLABEL))->text();
    for (int i = 0; i < encodingof(d)->count(); ++i) items << encodingof(d)->itemText(i);
    chosen = encodingof(d)->currentText();
    for (const QString &name : items) {
      chooseencoding(d, name);
      // The third of the four fields joined by "|" is the Mapping column.
      shown << rowsof(d).constFirst().section(QLatin1Char('|'), 2, 2);
    }
    // What the bytes are read as is no change: OK writes them as they were.
    click(d, IDOK);
  });
  QCOMPARE(label, QString("Bytes als:"));
  QCOMPARE(items, QStringList({"Latin-1", "UTF-8", "Windows-1252", "Shift_JIS (CP932)"}));
  QCOMPARE(chosen, detected);
  // Without a Shift_JIS converter in Qt the last column cannot be compared. It is dropped on both
  // sides, which works because Shift_JIS is the last item.
  if (!encodingavailable(TextEncoding::shiftjis)) cells.removeLast(), shown.removeLast();
  QCOMPARE(shown, cells);
  QCOMPARE(readback(path), file);
}

// Three sources for the encoding are tried in order of rank: the table.lxt beside the file, the
// choice remembered for the file, the look of the bytes. The bytes C3 A4 look like UTF-8, so any
// other answer must come from one of the first two.
void TestWindows::openingencoding() {
  // The table.lxt beside the file names the tables' encoding: that counts
  // before the look of the bytes.
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0xE4, "\xC3\xA4")));
  QVERIFY(writefile(m_dir->filePath("table.lxt"), "STYLE\nencoding CP1252\n"));
  QString named, chosenagain, elsewhere;
  editmapping(path, [&](CMappingListDlg *d) {
    named = encodingof(d)->currentText();
    // This choice is made while table.lxt still names another encoding. It must be remembered all
    // the same, as the second opening shows.
    chooseencoding(d, "Latin-1");
    click(d, IDOK);
  });
  QCOMPARE(named, QString("Windows-1252"));

  // Without it, the user's last choice for the file counts, and only for it.
  QVERIFY(QFile::remove(m_dir->filePath("table.lxt")));
  // With table.lxt gone, neither the name in it nor the UTF-8 look of the bytes may win over the
  // remembered Latin-1.
  editmapping(path, [&](CMappingListDlg *d) {
    chosenagain = encodingof(d)->currentText();
    click(d, IDOK);
  });
  QCOMPARE(chosenagain, QString("Latin-1"));
  QString other = m_dir->filePath("other.lxt");
  QVERIFY(writefile(other, rec(0xE4, "\xC3\xA4")));
  editmapping(other, [&](CMappingListDlg *d) {
    elsewhere = encodingof(d)->currentText();
    click(d, IDOK);
  });
  // The same bytes under another name open as UTF-8: the remembered choice belongs to one file.
  QCOMPARE(elsewhere, QString("UTF-8"));
}

// Saving compares three states: the file as opened, the user's list, and the file as it is at OK.
// In each row the user's part is the same and meanwhile is what the other side did.
void TestWindows::mergeonsave_data() {
  QTest::addColumn<QByteArray>("meanwhile");  // the file when OK is pressed
  QTest::addColumn<bool>("asked");
  QTest::addColumn<QMessageBox::StandardButton>("answer");
  QTest::addColumn<QByteArray>("saved");
  QByteArray opened = rec(0x41, "a") + rec(0x42, "b");
  // The user changes A to x and deletes B.
  QTest::newRow("unchanged") << opened << false << QMessageBox::NoButton << rec(0x41, "x");
  QTest::newRow("a run added ? records") << opened + rec(0xE4, "?") + rec(0x20AC, "?") << false
                                         << QMessageBox::NoButton << rec(0x41, "x") + rec(0xE4, "?") + rec(0x20AC, "?");
  // B is deleted by the user and unchanged in the file, C is new in the file and unknown to the
  // list. Each side's change stands, and no question is needed.
  QTest::newRow("another edit elsewhere") << rec(0x41, "a") + rec(0x42, "b") + rec(0x43, "c") << false
                                          << QMessageBox::NoButton << rec(0x41, "x") + rec(0x43, "c");
  // Both sides gave A the text "x". As the results agree this is no conflict, and nobody is asked.
  QTest::newRow("the same change") << rec(0x41, "x") + rec(0x42, "b") << false << QMessageBox::NoButton << rec(0x41, "x");
  // A was "a" at opening, is "x" in the list and "z" in the file, so both sides changed it
  // differently. Yes keeps the list's text.
  QTest::newRow("conflict, mine") << rec(0x41, "z") + rec(0x42, "b") << true << QMessageBox::Yes << rec(0x41, "x");
  QTest::newRow("conflict, the file's") << rec(0x41, "z") + rec(0x42, "b") << true << QMessageBox::No
                                        << rec(0x41, "z");
  // Cancel writes nothing: the file keeps both records, B included, and the list stays open.
  QTest::newRow("conflict, cancel") << rec(0x41, "z") + rec(0x42, "b") << true << QMessageBox::Cancel
                                    << rec(0x41, "z") + rec(0x42, "b");
  // An empty meanwhile stands for a removed file, as mergeonsave reads it. What the list holds is
  // then written as a new file, without a question.
  QTest::newRow("file deleted") << QByteArray() << false << QMessageBox::NoButton << rec(0x41, "x");
}

void TestWindows::mergeonsave() {
  QFETCH(QByteArray, meanwhile);
  QFETCH(bool, asked);
  QFETCH(QMessageBox::StandardButton, answer);
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "a") + rec(0x42, "b")));
  QString question;
  bool closed = false;
  editmapping(path, [&](CMappingListDlg *d) {
    // The user's two changes: A, selected when the list opens, gets "x", then B is selected and
    // deleted, with Yes to the question that deleting asks.
    onmodal<CChangeMappingDlg>([](CChangeMappingDlg *c) {
      static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT))->setText("x");
      click(c, IDOK);
    });
    click(d, IDC_EDITBUTTON);
    selectcode(d, 0x42);
    onmodal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    click(d, IDC_DELETEBUTTON);
    if (meanwhile.isEmpty())
      QVERIFY(QFile::remove(path));
    else
      QVERIFY(writefile(path, meanwhile));
    if (asked) {
      // Registered only where a conflict is due. For the other rows an unexpected question would
      // find no handler and an expected one cannot be missed.
      onmodal<QMessageBox>([&](QMessageBox *box) {
        question = box->text();
        if (answer == QMessageBox::Yes) screenshot(box, "conflict.png");
        box->button(answer)->click();
      });
    }
    // The event loop does not turn between the write above and this click, so it is the save
    // itself that meets the changed file.
    click(d, IDOK);
    closed = !d->isVisible();
  });
  QTEST(readback(path), "saved");
  // Cancel in the conflict question is the one answer that leaves the list open.
  QCOMPARE(closed, answer != QMessageBox::Cancel);
  if (asked)
    QCOMPARE(question, QString::fromUtf8("1 der Einträge, die Sie geändert haben, wurden seit dem Öffnen auch in der "
                                         "Datei geändert (zuerst 65 (U+0041 „A“)).\nIhre Texte behalten? „Nein“ "
                                         "nimmt für diese Einträge die der Datei."));
}

// The file changes under an open list that has a change of its own. Reloading has to bring in the
// new records and keep the user's "x", and the save afterwards has to write both.
void TestWindows::diskchange() {
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "a") + rec(0x42, "b")));
  QString question;
  QStringList rows;
  editmapping(path, [&](CMappingListDlg *d) {
    onmodal<CChangeMappingDlg>([](CChangeMappingDlg *c) {
      static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT))->setText("x");
      click(c, IDOK);
    });
    click(d, IDC_EDITBUTTON);
    // A converter run replaces the file, as it does, with two "?" records.
    std::vector<std::uint8_t> now;
    for (char c : rec(0x41, "a") + rec(0x42, "b") + rec(0xE4, "?") + rec(0xF6, "?")) now.push_back(static_cast<std::uint8_t>(c));
    // Takes the file's place in one step, and an empty result means success. The bytes are copied
    // into a vector because that is the type it takes.
    QVERIFY(writefileatomic(filepath(path), now).empty());
    bool answered = false;
    onmodal<QMessageBox>([&](QMessageBox *box) {
      question = box->text();
      screenshot(box, "diskchange.png");
      box->button(QMessageBox::Yes)->click();
      answered = true;
    });
    // Nothing is clicked to bring up the question, the list must notice the change by itself. The
    // macro runs the event loop until the handler has answered, for at most five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
    rows = rowsof(d);
    click(d, IDOK);
  });
  // Two entries differ, the added E4 and F6. The user's own change to A is not counted, since the
  // file still has the "a" it was opened with.
  QCOMPARE(question, QString::fromUtf8("Die Datei %1 wurde geändert, während die Liste offen ist (2 Einträge anders).\n"
                                       "Neu laden? Ihre eigenen Änderungen bleiben dabei erhalten; OK speichert ohnehin "
                                       "beides zusammen.")
                         .arg(QDir::toNativeSeparators(path)));
  QCOMPARE(rows, QStringList({"65|A|x|" + hex("x"), "66|B|b|" + hex("b"), QString::fromUtf8("228|ä|?|") + hex("?"),
                              QString::fromUtf8("246|ö|?|") + hex("?")}));
  QCOMPARE(readback(path), rec(0x41, "x") + rec(0x42, "b") + rec(0xE4, "?") + rec(0xF6, "?"));
}

// Makes one change of each kind, an edit, a new entry and a deletion, then walks back and forth
// through them with the keys.
void TestWindows::undoredo() {
  QString path = m_dir->filePath("utf8.lxt");
  QByteArray file = rec(0x41, "a") + rec(0x42, "b");
  QVERIFY(writefile(path, file));
  QStringList changed, undone, redone;
  bool closedwithoutquestion = false;
  editmapping(path, [&](CMappingListDlg *d) {
    QStringList original = rowsof(d);
    onmodal<CChangeMappingDlg>([](CChangeMappingDlg *c) {
      static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT))->setText("x");
      click(c, IDOK);
    });
    click(d, IDC_EDITBUTTON);
    onmodal<CNewMappingDlg>([](CNewMappingDlg *n) {
      static_cast<QLineEdit *>(findcontrol(n, IDC_NEWCODE))->setText("0x43");
      static_cast<QLineEdit *>(findcontrol(n, IDC_NEWTEXT))->setText("c");
      click(n, IDOK);
    });
    click(d, IDC_NEWBUTTON);
    selectcode(d, 0x42);
    onmodal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    click(d, IDC_DELETEBUTTON);
    changed = rowsof(d);
    // Three steps back, one for each change, in reverse order: B returns, C goes, A is "a" again.
    for (int i = 0; i < 3; ++i) QTest::keyClick(listof(d), Qt::Key_Z, Qt::ControlModifier);
    undone = rowsof(d);
    // The undone list must count as unchanged and not just look like it, since this decides
    // whether Cancel asks.
    QVERIFY(!d->haschanges());
    // Two of the three steps are done again, the edit and the new entry. The deletion is not, so
    // redone has B between A and C.
    QTest::keyClick(listof(d), Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(listof(d), Qt::Key_Y, Qt::ControlModifier);
    redone = rowsof(d);
    QTest::keyClick(listof(d), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(listof(d), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(rowsof(d), original);
    // Back where it started: Cancel asks nothing.
    click(d, IDCANCEL);
    // No handler waits for a question here, so the list can be closed only if none was asked.
    closedwithoutquestion = !d->isVisible();
  });
  QCOMPARE(changed, QStringList({"65|A|x|" + hex("x"), "67|C|c|" + hex("c")}));
  QCOMPARE(undone, QStringList({"65|A|a|" + hex("a"), "66|B|b|" + hex("b")}));
  QCOMPARE(redone, QStringList({"65|A|x|" + hex("x"), "66|B|b|" + hex("b"), "67|C|c|" + hex("c")}));
  QVERIFY(closedwithoutquestion);
  QCOMPARE(readback(path), file);
}

void TestWindows::foreignfile_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QString>("reason");
  QByteArray random;
  // A fixed formula gives the same 480 bytes on each run. The values lie between 1 and 251, so no
  // text is padded with zeros as in a real record, and the size is 40 whole records, so no notice
  // about a cut-off one comes first.
  for (int i = 0; i < 12 * 40; ++i) random.append(static_cast<char>((i * 97 + 13) % 251 + 1));
  QTest::newRow("random bytes") << "utf8.lxt" << random << QString::fromUtf8("Ihre Bytes ergeben keine Einträge aus Code und Text.");
  // The content is a valid table. The name alone must raise the question.
  QTest::newRow("html.lxt") << "html.lxt" << rec(0x41, "a") << QString::fromUtf8("Sie trägt den Namen einer anderen Tabellendatei.");
}

void TestWindows::foreignfile() {
  QFETCH(QString, name);
  QFETCH(QByteArray, file);
  QFETCH(QString, reason);
  QString path = m_dir->filePath(name);
  QVERIFY(writefile(path, file));
  // The file is selected without complaint. The doubt is raised by the mapping command, when the
  // content is read.
  selectpath(path);
  // No: the list does not open.
  QString question;
  onmodal<QMessageBox>([&](QMessageBox *box) {
    question = box->text();
    screenshot(box, "notatable-" + QFileInfo(name).baseName() + ".png");
    box->button(QMessageBox::No)->click();
  });
  findcommand(frame(), ID_MAPPING_EDIT)->trigger();
  QCOMPARE(question, QString::fromUtf8("Die Datei %1 ist wohl keine Code-Punkt-Tabelle: %2\nTrotzdem öffnen?")
                         .arg(QDir::toNativeSeparators(path), reason));
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  // Yes opens it; OK asks again before it is saved over.
  onmodal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
  QString saveover;
  bool stayed = false;
  // Selects the file again and this time gets past the question, whose handler is registered
  // before the call because the box comes before the list.
  editmapping(path, [&](CMappingListDlg *d) {
    onmodal<QMessageBox>([&](QMessageBox *box) {
      saveover = box->text();
      // No here keeps the list open and the file as it was. editmapping then closes the list
      // without saving.
      box->button(QMessageBox::No)->click();
    });
    click(d, IDOK);
    stayed = d->isVisible();
  });
  QVERIFY(stayed);
  QCOMPARE(saveover, QString::fromUtf8("Die Datei %1 war beim Öffnen wohl keine Code-Punkt-Tabelle. Trotzdem darüber "
                                       "speichern?")
                         .arg(QDir::toNativeSeparators(path)));
  QCOMPARE(readback(path), file);
}

void TestWindows::commandline() {
#ifdef _WIN32
  QSKIP("a windowed program's console output is not captured under Wine");
#else
  QString program = QStringLiteral(LEXIFORM_BIN_DIR "/lexiform-editor");
  if (!QFile::exists(program)) QSKIP("the editor program is not built");
  for (const char *option : {"--version", "--help"}) {
    QProcess p;
    // Answered before any window: no display is needed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform that does not exist makes the start of a QApplication fail. Exit code 0 therefore
    // shows that the option was answered before one was built.
    env.insert("QT_QPA_PLATFORM", "none-such");
    p.setProcessEnvironment(env);
    p.start(program, {option});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QByteArray out = p.readAllStandardOutput();
    if (QByteArray(option) == "--version")
      QCOMPARE(out, QByteArray("lexiform-editor " LEXIFORM_VERSION "\n"));
    else
      QVERIFY2(out.startsWith("Usage: lexiform-editor [file.lxt]\n"), out.constData());
  }
#endif
}

void TestWindows::language() {
  // Elsewhere than on a German system the editor speaks English, Qt's own
  // buttons included; German comes back with the German locale.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // The application from init was built while the locale was German. The locale is set first and a
  // new application built after it, so its texts are chosen in English.
  m_app = std::make_unique<CEditorApp>();
  QVERIFY(m_app->initInstance());
  QStringList menus, items;
  for (QAction *a : frame()->menuBar()->actions()) menus << a->text();
  for (QAction *a : frame()->menuBar()->actions().constFirst()->menu()->actions()) items << a->text();
  QString guardcaption, guard;
  onmodal<QMessageBox>([&](QMessageBox *box) {
    guardcaption = box->windowTitle();
    guard = box->text();
    box->accept();
  });
  // Still without a file, so this brings up the same error box as in guard, now in English.
  findcommand(frame(), ID_MAPPING_EDIT)->trigger();
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "a") + rec(0xE4, "?")));
  QString caption, count, question, yes;
  QStringList buttons;
  editmapping(path, [&](CMappingListDlg *d) {
    caption = d->windowTitle();
    for (int id : {IDOK, IDCANCEL, IDC_EDITBUTTON, IDC_NEWBUTTON, IDC_DELETEBUTTON})
      buttons << static_cast<QPushButton *>(findcontrol(d, id))->text();
    count = static_cast<QLabel *>(findcontrol(d, IDC_ENTRYCOUNT))->text();
    screenshot(d, "mappinglist-english.png");
    // Reads the question for row 0 and answers No, so the entry stays. The text on the Yes button
    // comes from Qt's own translation.
    onmodal<QMessageBox>([&](QMessageBox *box) {
      question = box->text();
      yes = box->button(QMessageBox::Yes)->text();
      box->button(QMessageBox::No)->click();
    });
    click(d, IDC_DELETEBUTTON);
  });
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The switch back to German stands before all comparisons: a failing one returns from the
  // function, and the tests after it would then run in English.
  chooselanguage(QLocale());
  QCOMPARE(menus, QStringList({"&File", "&Edit", "&View", "&Help"}));
  // The separator appears as an empty text here, because this loop takes text() without the
  // special case that startup has.
  QCOMPARE(items, QStringList({"&Select File", "&Edit Unicodes", "", "E&xit"}));
  QCOMPARE(guardcaption, QString("Error"));
  QCOMPARE(guard, QString("You must select a file before changing the mapping"));
  QCOMPARE(caption, QString::fromUtf8("Unicode Mapping – utf8.lxt"));
  QCOMPARE(buttons, QStringList({"OK", "Cancel", "&Edit", "New...", "Delete"}));
  QCOMPARE(count, QString("2 entries, 1 with ?"));
  QCOMPARE(question, QString::fromUtf8("Delete the entry 65 (U+0041 “A”)?"));
  QCOMPARE(yes, QString("&Yes"));
}

// All rows work on the bytes C3 A4: shown is how the encoding reads them, typed what replaces
// them, and refusal the message if that cannot be stored. A refused text leaves the bytes as they
// were.
void TestWindows::editinencoding_data() {
  QTest::addColumn<QString>("encoding");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("refusal");
  QTest::addColumn<QByteArray>("saved");  // the slot of U+00E4 after OK

  QTest::newRow("utf-8") << "UTF-8" << QString::fromUtf8("ä") << QString::fromUtf8("ö") << "" << QByteArray("\xC3\xB6");
  // An escape puts a raw byte into the text past the encoding: "a" is 61 and \xE4 is the byte E4,
  // which UTF-8 alone would never write on its own.
  QTest::newRow("utf-8 escape") << "UTF-8" << QString::fromUtf8("ä") << "a\\xE4" << "" << QByteArray("a\xE4");
  // Six characters pass the ten that the box allows, but each takes two bytes in UTF-8. 12 bytes
  // do not fit the slot of 10, so the length is checked again in bytes.
  QTest::newRow("utf-8 too long") << "UTF-8" << QString::fromUtf8("ä") << QString::fromUtf8("ääääää")
                                  << QString::fromUtf8("Der Text braucht in UTF-8 12 Bytes; ein Eintrag fasst höchstens 10.")
                                  << QByteArray("\xC3\xA4");
  QTest::newRow("windows-1252") << "Windows-1252" << QString::fromUtf8("Ã¤") << QString::fromUtf8("€") << ""
                                << QByteArray("\x80");
  QTest::newRow("windows-1252 lacks") << "Windows-1252" << QString::fromUtf8("Ã¤") << QString::fromUtf8("ā")
                                      << QString::fromUtf8("Das Zeichen „ā“ (U+0101) gibt es in Windows-1252 nicht.")
                                      << QByteArray("\xC3\xA4");
  QTest::newRow("shift_jis") << "Shift_JIS (CP932)" << QString::fromUtf8("ﾃ､") << QString::fromUtf8("あ") << ""
                             << QByteArray("\x82\xA0");
  QTest::newRow("shift_jis lacks") << "Shift_JIS (CP932)" << QString::fromUtf8("ﾃ､") << QString::fromUtf8("ä")
                                   << QString::fromUtf8("Das Zeichen „ä“ (U+00E4) gibt es in Shift_JIS (CP932) nicht.")
                                   << QByteArray("\xC3\xA4");
  // Latin-1 is byte for byte and has no byte for a character above U+00FF.
  QTest::newRow("latin-1") << "Latin-1" << QString::fromUtf8("Ã¤") << QString::fromUtf8("ÿ") << "" << QByteArray("\xFF");
  // Two of the three characters are missing in Latin-1. The message names the first, €, and not 日.
  QTest::newRow("latin-1 lacks") << "Latin-1" << QString::fromUtf8("Ã¤") << QString::fromUtf8("€x日")
                                 << QString::fromUtf8("Das Zeichen „€“ (U+20AC) gibt es in Latin-1 nicht.")
                                 << QByteArray("\xC3\xA4");
}

void TestWindows::editinencoding() {
  QFETCH(QString, encoding);
  QFETCH(QString, typed);
  QFETCH(QString, refusal);
  QFETCH(QByteArray, saved);
  if (encoding.startsWith("Shift_JIS") && !encodingavailable(TextEncoding::shiftjis))
    QSKIP("Qt has no Shift_JIS converter here");
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "abc") + rec(0xE4, "\xC3\xA4")));
  QString before, message, kept;
  bool stayed = false;
  editmapping(path, [&](CMappingListDlg *d) {
    chooseencoding(d, encoding);
    selectcode(d, 0xE4);
    onmodal<CChangeMappingDlg>([&](CChangeMappingDlg *c) {
      auto *edit = static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT));
      before = edit->text();
      edit->clear();
      typetext(edit, typed);
      // The box opens from within the change dialog's OK, so this is registered before the click
      // and one level further in. For rows without a refusal it must not be, as it would stay
      // pending.
      if (!refusal.isEmpty()) {
        onmodal<QMessageBox>([&](QMessageBox *box) {
          message = box->text();
          box->accept();
        });
      }
      click(c, IDOK);
      // After a refusal the dialog is still open with the text as typed, so that it can be
      // corrected. It is then cancelled here, or the click on the edit button would not return.
      stayed = c->isVisible();
      kept = edit->text();
      if (stayed) click(c, IDCANCEL);
    });
    click(d, IDC_EDITBUTTON);
    click(d, IDOK);
  });
  QTEST(before, "shown");
  QCOMPARE(message, refusal);
  QCOMPARE(stayed, !refusal.isEmpty());
  if (stayed) QCOMPARE(kept, typed);
  // The first record holds "abc" in each row: neither choosing an encoding nor editing its
  // neighbour may touch it.
  QCOMPARE(readback(path), rec(0x41, "abc") + rec(0xE4, saved));
}

// Of the five texts two are exactly "?". "?x" merely begins with it and must be neither counted
// nor filtered.
void TestWindows::questionfilter() {
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "A") + rec(0xE4, "?") + rec(0xF6, "?") + rec(0xFC, "ue") + rec(0x3042, "?x")));
  QString text, counted, afteredit;
  QList<int> filtered, stayed, unfiltered, again;
  int current = -1;
  editmapping(path, [&](CMappingListDlg *d) {
    text = filterof(d)->text();
    counted = countof(d);
    // Selected before the filter is switched on, to see that the current row stays on the same
    // code although its row number changes from 2 to 1.
    selectcode(d, 0xF6);
    filterof(d)->click();
    filtered = codesof(d);
    current = currentcode(d);
    // Giving a "?" row its text keeps the row where it is.
    selectcode(d, 0xE4);
    onmodal<CChangeMappingDlg>([](CChangeMappingDlg *c) {
      static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT))->setText("ae");
      click(c, IDOK);
    });
    click(d, IDC_EDITBUTTON);
    // E4 now has the text "ae" and no longer matches the filter, yet keeps its row, while the
    // count falls to 1 at once. The filter is applied anew only when it is switched off and on,
    // which again then shows.
    stayed = codesof(d);
    afteredit = countof(d);
    filterof(d)->click();
    unfiltered = codesof(d);
    filterof(d)->click();
    again = codesof(d);
    click(d, IDOK);
  });
  QCOMPARE(text, QString::fromUtf8("Nur ?-Einträge"));
  QCOMPARE(counted, QString::fromUtf8("5 Einträge, 2 mit ?"));
  QCOMPARE(filtered, QList<int>({0xE4, 0xF6}));
  QCOMPARE(current, 0xF6);
  QCOMPARE(stayed, QList<int>({0xE4, 0xF6}));
  QCOMPARE(afteredit, QString::fromUtf8("5 Einträge, 1 mit ?"));
  QCOMPARE(unfiltered, QList<int>({0x41, 0xE4, 0xF6, 0xFC, 0x3042}));
  QCOMPARE(again, QList<int>({0xF6}));
  QCOMPARE(readback(path), rec(0x41, "A") + rec(0xE4, "ae") + rec(0xF6, "?") + rec(0xFC, "ue") + rec(0x3042, "?x"));
}

// The table in find has the codes 41, E4, FC and 3042. Where a code has no row, the box shows the
// miss and the selection goes to the next higher code, or to the last row if there is none.
void TestWindows::find_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("code");  // of the row selected
  QTest::addColumn<bool>("found");

  QTest::newRow("U+") << "U+00E4" << 0xE4 << true;
  QTest::newRow("decimal") << "228" << 0xE4 << true;
  QTest::newRow("0x") << "0xE4" << 0xE4 << true;
  QTest::newRow("character") << QString::fromUtf8("ä") << 0xE4 << true;
  QTest::newRow("japanese character") << QString::fromUtf8("あ") << 0x3042 << true;
  // E5 lies between E4 and FC, so the row after it is FC.
  QTest::newRow("no row: the next one") << "U+00E5" << 0xFC << false;
  QTest::newRow("after the last row") << "U+FFFF" << 0x3042 << false;
  // Each key jumps: "z" went to the row after it, "zz" is no code and no
  // row's text.
  QTest::newRow("no code") << "zz" << 0xE4 << false;
  // A text that is no code finds the row with that text, else the first
  // whose text begins with it.
  QTest::newRow("mapping text") << "ue" << 0xFC << true;
  // "ue" had already found FC. The further "x" matches nothing, so the miss is shown and the
  // selection stays there.
  QTest::newRow("no such text") << "uex" << 0xFC << false;
}

void TestWindows::find() {
  QFETCH(QString, typed);
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "A") + rec(0xE4, "ae") + rec(0xFC, "ue") + rec(0x3042, "a")));
  int code = -1;
  bool missed = false, open = false, listfocus = false;
  QString label;
  editmapping(path, [&](CMappingListDlg *d) {
    label = static_cast<QLabel *>(findcontrol(d, IDC_FINDLABEL))->text();
    QLineEdit *box = findboxof(d);
    box->setFocus();
    typetext(box, typed);
    code = currentcode(d);
    // Read before Return is pressed, while the box still shows the result of the last key.
    missed = findmissed(d);
    // Enter ends the search in the list; it does not save and close.
    QTest::keyClick(box, Qt::Key_Return);
    open = d->isVisible();
    // Return must not reach the default button, which would close the list. Focus moves to the
    // list, where a second Return could open the row.
    listfocus = d->focusWidget() == listof(d);
  });
  QCOMPARE(label, QString("Suchen:"));
  QTEST(code, "code");
  QFETCH(bool, found);
  QCOMPARE(missed, !found);
  QVERIFY(open);
  QVERIFY(listfocus);
}

// The file has a single entry, 65. saved is the whole file after OK, and equals that entry alone
// where the new one is refused.
void TestWindows::newentry_data() {
  QTest::addColumn<QString>("encoding");
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("refusal");
  QTest::addColumn<QByteArray>("saved");

  QByteArray a = rec(0x41, "A");
  QTest::newRow("by U+") << "Latin-1" << "U+00E4" << "ae" << "" << a + rec(0xE4, "ae");
  QTest::newRow("by character, in utf-8") << "UTF-8" << QString::fromUtf8("ä") << QString::fromUtf8("ä") << ""
                                          << a + rec(0xE4, "\xC3\xA4");
  // 32 is read as a decimal code, U+0020. It is lower than 41, so its record goes first in the
  // file.
  QTest::newRow("before the first row") << "Latin-1" << "32" << "_" << "" << rec(0x20, "_") + a;
  // 0x41 is 65 written differently. The code in use is found by value, and the message points to
  // the way to change its text.
  QTest::newRow("code in use") << "Latin-1" << "0x41" << "x"
                               << QString::fromUtf8("Den Eintrag 65 (U+0041 „A“) gibt es schon; sein Text lässt sich "
                                                    "mit „Ändern“ ändern.")
                               << a;
  QTest::newRow("unencodable") << "Windows-1252" << "0x101" << QString::fromUtf8("ā")
                               << QString::fromUtf8("Das Zeichen „ā“ (U+0101) gibt es in Windows-1252 nicht.") << a;
  QTest::newRow("no text") << "Latin-1" << "228" << "" << "Bitte einen Text angeben." << a;
}

void TestWindows::newentry() {
  QFETCH(QString, encoding);
  QFETCH(QString, code);
  QFETCH(QString, text);
  QFETCH(QString, refusal);
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "A")));
  QString caption, character, message, counted;
  bool stayed = false;
  int current = -1;
  editmapping(path, [&](CMappingListDlg *d) {
    chooseencoding(d, encoding);
    onmodal<CNewMappingDlg>([&](CNewMappingDlg *n) {
      caption = n->windowTitle();
      typetext(findcontrol(n, IDC_NEWCODE), code);
      // Read after the code and before the text is typed, so it shows that the character follows
      // the code box as soon as that is filled.
      character = static_cast<QLabel *>(findcontrol(n, IDC_CHARACTER))->text();
      typetext(findcontrol(n, IDC_NEWTEXT), text);
      if (!refusal.isEmpty()) {
        onmodal<QMessageBox>([&](QMessageBox *box) {
          message = box->text();
          box->accept();
        });
      }
      click(n, IDOK);
      stayed = n->isVisible();
      // A refused entry leaves the dialog open. It has to be cancelled, or the click on the button
      // for a new entry would not return.
      if (stayed) click(n, IDCANCEL);
    });
    click(d, IDC_NEWBUTTON);
    current = currentcode(d);
    counted = countof(d);
    click(d, IDOK);
  });
  QCOMPARE(caption, QString("Neuer Eintrag"));
  // The code is parsed by the function the program has for it, so the expected character and row
  // follow from the same notation the test typed.
  std::optional<std::uint16_t> parsed = parsecode(code);
  QVERIFY(parsed);
  QCOMPARE(character, QString(QChar(*parsed)));
  QCOMPARE(message, refusal);
  QCOMPARE(stayed, !refusal.isEmpty());
  // The new row is the one selected.
  QCOMPARE(current, refusal.isEmpty() ? int(*parsed) : 0x41);
  // Covers the singular as well: after a refusal one entry is left and the line reads "1 Eintrag".
  QCOMPARE(counted, QString::fromUtf8(refusal.isEmpty() ? "2 Einträge, 0 mit ?" : "1 Eintrag, 0 mit ?"));
  QTEST(readback(path), "saved");
}

void TestWindows::newtable() {
  // A name that does not exist yet: the table is built from nothing.
  QString path = m_dir->filePath("neu.lxt");
  QString empty, counted;
  QStringList rows;
  editmapping(path, [&](CMappingListDlg *d) {
    empty = countof(d);
    chooseencoding(d, "UTF-8");
    // Three notations, and an order that is not that of the codes: 252, 65, 8364. The list must
    // sort them as they are added, which rows shows before anything is saved.
    const std::pair<const char *, const char *> entries[] = {{"U+00FC", "ü"}, {"0x41", "A"}, {"8364", "€"}};
    for (auto [code, text] : entries) {
      onmodal<CNewMappingDlg>([code, text](CNewMappingDlg *n) {
        static_cast<QLineEdit *>(findcontrol(n, IDC_NEWCODE))->setText(QString::fromUtf8(code));
        static_cast<QLineEdit *>(findcontrol(n, IDC_NEWTEXT))->setText(QString::fromUtf8(text));
        click(n, IDOK);
      });
      click(d, IDC_NEWBUTTON);
    }
    rows = rowsof(d);
    counted = countof(d);
    click(d, IDOK);
  });
  QCOMPARE(empty, QString::fromUtf8("0 Einträge, 0 mit ?"));
  QCOMPARE(rows, QStringList({"65|A|A|" + hex("A"), QString::fromUtf8("252|ü|ü|") + hex("\xC3\xBC"),
                              QString::fromUtf8("8364|€|€|") + hex("\xE2\x82\xAC")}));
  QCOMPARE(counted, QString::fromUtf8("3 Einträge, 0 mit ?"));
  QCOMPARE(readback(path), rec(0x41, "A") + rec(0xFC, "\xC3\xBC") + rec(0x20AC, "\xE2\x82\xAC"));
}

// current is the code selected after the answer: the row that followed the deleted one, or the new
// last row if the last was deleted, or the same row after No.
void TestWindows::deleteentry_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<bool>("key");  // the Delete key instead of the button
  QTest::addColumn<bool>("yes");
  QTest::addColumn<QString>("question");
  QTest::addColumn<QList<int>>("rows");
  QTest::addColumn<int>("current");

  QString b = QString::fromUtf8("Den Eintrag 66 (U+0042 „B“) löschen?");
  QTest::newRow("yes") << 0x42 << false << true << b << QList<int>{0x01, 0x41, 0x43} << 0x43;
  QTest::newRow("no") << 0x42 << false << false << b << QList<int>{0x01, 0x41, 0x42, 0x43} << 0x42;
  QTest::newRow("delete key") << 0x42 << true << true << b << QList<int>{0x01, 0x41, 0x43} << 0x43;
  QTest::newRow("last row") << 0x43 << false << true << QString::fromUtf8("Den Eintrag 67 (U+0043 „C“) löschen?")
                            << QList<int>{0x01, 0x41, 0x42} << 0x42;
  // U+0001 has no visible form, so the question leaves out the quoted character that the others
  // have.
  QTest::newRow("control character") << 0x01 << false << true << QString::fromUtf8("Den Eintrag 1 (U+0001) löschen?")
                                     << QList<int>{0x41, 0x42, 0x43} << 0x41;
}

void TestWindows::deleteentry() {
  QFETCH(int, code);
  QFETCH(bool, key);
  QFETCH(bool, yes);
  QFETCH(QList<int>, rows);
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x01, "ctl") + rec(0x41, "A") + rec(0x42, "B") + rec(0x43, "C")));
  QString question, caption, counted;
  bool defaultno = false;
  QList<int> shown;
  int current = -1;
  editmapping(path, [&](CMappingListDlg *d) {
    selectcode(d, code);
    onmodal<QMessageBox>([&](QMessageBox *box) {
      question = box->text();
      caption = box->windowTitle();
      // No has to be the default button, so that a Return pressed too quickly does not delete.
      defaultno = box->defaultButton() == box->button(QMessageBox::No);
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    if (key)
      QTest::keyClick(listof(d), Qt::Key_Delete);
    else
      click(d, IDC_DELETEBUTTON);
    shown = codesof(d);
    current = currentcode(d);
    counted = countof(d);
    click(d, IDOK);
  });
  QTEST(question, "question");
  QCOMPARE(caption, QString("Lexiform"));
  QVERIFY(defaultno);
  QCOMPARE(shown, rows);
  QTEST(current, "current");
  QCOMPARE(counted, QString::fromUtf8("%1 Einträge, 0 mit ?").arg(shown.size()));
  QByteArray saved;
  // Builds the expected file from the rows still shown. Apart from code 1 with its text "ctl",
  // each text is the one byte equal to its code, as 0x42 is "B".
  for (int c : shown) saved += rec(static_cast<quint16>(c), c == 1 ? QByteArray("ctl") : QByteArray(1, char(c)));
  QCOMPARE(readback(path), saved);
}

void TestWindows::homeend_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<int>("row");  // -1: the last

  QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier) << 0;
  QTest::newRow("End") << int(Qt::Key_End) << int(Qt::NoModifier) << -1;
  QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 0;
  QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << -1;
}

void TestWindows::homeend() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(int, row);
  QString path = m_dir->filePath("utf8.lxt");
  QByteArray file;
  // 256 records from U+0100 to U+01FF give the rows 0 to 255.
  for (int code = 0x100; code < 0x200; ++code) file += rec(static_cast<quint16>(code), "x");
  QVERIFY(writefile(path, file));
  int current = -1;
  bool visible = false;
  editmapping(path, [&](CMappingListDlg *d) {
    QTableView *list = listof(d);
    // Starts in the middle, in column 2, so that a key which only moved within the row would leave
    // the row at 128 and fail.
    list->setCurrentIndex(list->model()->index(128, 2));
    QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    current = list->currentIndex().row();
    visible = list->viewport()->rect().intersects(list->visualRect(list->currentIndex()));
  });
  // -1 stands for the last of the 256 rows, 255.
  QCOMPARE(current, row < 0 ? 255 : row);
  QVERIFY(visible);
}

void TestWindows::resize_data() {
  QTest::addColumn<QSize>("change");
  QTest::newRow("larger") << QSize(120, 90);
  QTest::newRow("smaller") << QSize(-30, -40);
  // Asks for less than nothing in both directions, so the dialog must stop at its minimum size.
  QTest::newRow("below the minimum") << QSize(-2000, -2000);
}

void TestWindows::resize() {
  QFETCH(QSize, change);
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "A")));
  QSize start, got, minimum;
  QRect list0, list1, ok0, ok1, find0, find1, count0, count1;
  editmapping(path, [&](CMappingListDlg *d) {
    start = d->size();
    minimum = d->minimumSize();
    list0 = listof(d)->geometry();
    ok0 = findcontrol(d, IDOK)->geometry();
    find0 = findboxof(d)->geometry();
    count0 = findcontrol(d, IDC_ENTRYCOUNT)->geometry();
    d->resize(start + change);
    got = d->size();
    list1 = listof(d)->geometry();
    ok1 = findcontrol(d, IDOK)->geometry();
    find1 = findboxof(d)->geometry();
    count1 = findcontrol(d, IDC_ENTRYCOUNT)->geometry();
  });
  // expandedTo takes the larger value for width and height separately, so a change that goes below
  // the minimum in one direction still counts fully in the other.
  QCOMPARE(got, (start + change).expandedTo(minimum));
  // Taken from the size the dialog really got and not from change, so the checks on the controls
  // also hold where the minimum stopped it. For "larger" it is 120 by 90: the list grows by both,
  // OK moves 120 to the right, the find box 90 down.
  QSize delta = got - start;
  // The list takes what the dialog gains, the buttons keep to the right
  // edge and the rows under the list to the bottom.
  QCOMPARE(list1, QRect(list0.topLeft(), list0.size() + delta));
  QCOMPARE(ok1, ok0.translated(delta.width(), 0));
  QCOMPARE(find1, find0.translated(0, delta.height()));
  QCOMPARE(count1, QRect(count0.topLeft() + QPoint(0, delta.height()), count0.size() + QSize(delta.width(), 0)));

  // The next list dialog opens at that size, as far as the screen has room
  // for it and its frame.
  QSize reopened, fitted;
  editmapping(path, [&](CMappingListDlg *d) {
    reopened = d->size();
    // The expected size is worked out with the program's own function, because the screen of a
    // desktop run is not known here.
    fitted = fittoscreen(d, got).expandedTo(minimum);
  });
  QCOMPARE(reopened, fitted);
  // On the offscreen screen at scale factor 1 there is room for all three sizes, so nothing may be
  // cut. This keeps the check above from passing just because fittoscreen shrank both.
  if (QGuiApplication::platformName() == "offscreen" && qApp->devicePixelRatio() == 1) QCOMPARE(reopened, got);
}

// Opens the list on a full table and measures it: the frame within the screen, each control within
// the dialog, no two controls overlapping, and columns that need no horizontal scroll bar.
void TestWindows::fitsscreen() {
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, sampletable()));
  QRect screen, frame, inside;
  QStringList outside, overlaps;
  int mappingcolumn = 0, tenwide = 0, columns = 0, room = 0;
  bool hscroll = true;
  editmapping(path, [&](CMappingListDlg *d) {
    QVERIFY(QTest::qWaitForWindowExposed(d));
    screen = d->screen()->availableGeometry();
    frame = d->frameGeometry();
    inside = d->rect();
    QList<QWidget *> controls;
    // Direct children with a resource id are the dialog's own controls. Parts inside them, such as
    // the list's viewport, are left out and would else be reported as overlapping.
    for (QWidget *w : d->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
      if (resourceid(w) != 0 && w->isVisible()) controls << w;
    for (QWidget *w : controls) {
      if (!inside.contains(w->geometry())) outside << QString::number(resourceid(w));
      // The comparison of the ids reports each pair once, as "lower/higher", and not a second time
      // in reverse.
      for (QWidget *other : controls)
        if (w != other && resourceid(w) < resourceid(other) && w->geometry().intersects(other->geometry()))
          overlaps << QString("%1/%2").arg(resourceid(w)).arg(resourceid(other));
    }
    QTableView *list = listof(d);
    mappingcolumn = list->columnWidth(2);
    // Ten full-width characters, as many as the mapping box takes, must fit into the Mapping
    // column with some room to spare.
    tenwide = list->fontMetrics().horizontalAdvance(QString::fromUtf8("漢字漢字漢字漢字漢字"));
    columns = list->horizontalHeader()->length();
    room = list->viewport()->width();
    hscroll = list->horizontalScrollBar()->isVisible();
  });
  // The run at a scale factor of 2 sees the 1280 by 720 screen as 640 by 360.
  if (QGuiApplication::platformName() == "offscreen")
    QCOMPARE(screen.size() * qApp->devicePixelRatio(), QSize(1280, 720));
  // The position counts as well: the dialog with its frame has to lie within the free area of the
  // screen, not merely be small enough for it.
  QVERIFY2(screen.contains(frame), qPrintable(QString("%1,%2 %3x%4 in %5x%6").arg(frame.x()).arg(frame.y())
                                                   .arg(frame.width()).arg(frame.height())
                                                   .arg(screen.width()).arg(screen.height())));
  QCOMPARE(outside, QStringList());
  QCOMPARE(overlaps, QStringList());
  QVERIFY2(mappingcolumn > tenwide, qPrintable(QString("%1 <= %2").arg(mappingcolumn).arg(tenwide)));
  QVERIFY2(columns <= room, qPrintable(QString("%1 > %2").arg(columns).arg(room)));
  QVERIFY(!hscroll);
  // The main window too, with its bars.
  QRect main = this->frame()->frameGeometry();
  QVERIFY2(main.width() <= screen.width() && main.height() <= screen.height(),
           qPrintable(QString("%1x%2 in %3x%4").arg(main.width()).arg(main.height()).arg(screen.width()).arg(screen.height())));
}

void TestWindows::screenshots() {
  QString path = m_dir->filePath("utf8.lxt");
  QByteArray table = sampletable();
  QVERIFY(writefile(path, table));
  int rows = 0;
  QString character, expected;
  bool exposed = false;
  editmapping(path, [&](CMappingListDlg *d) {
    QTableView *list = listof(d);
    rows = list->model()->rowCount();
    // The list a little way down, at a character beyond ASCII; the change
    // dialog for a Japanese one, if the table has it, shows the font.
    auto rowof = [list](int code) {
      for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->data(list->model()->index(r, 0)).toInt() == code) return r;
      return -1;
    };
    // Assumes that the table has U+00E4, which the built one does. Without it row would be -1 and
    // nothing would be selected.
    int row = rowof(0xE4);
    list->selectRow(row);
    list->scrollTo(list->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
    exposed = QTest::qWaitForWindowExposed(d);
    screenshot(d, QStringLiteral(RELEASE_SCREENSHOT));
    if (int japanese = rowof(0x3042); japanese >= 0) list->selectRow(japanese);
    // Taken from the current row, whichever of the two it is, so the comparison with the change
    // dialog also holds for a table without U+3042.
    expected = list->model()->data(list->currentIndex().siblingAtColumn(1)).toString();
    onmodal<CChangeMappingDlg>([&](CChangeMappingDlg *c) {
      // One flag gathers the exposure of both windows and is checked after they are closed, so a
      // failure does not leave a dialog open.
      exposed = exposed && QTest::qWaitForWindowExposed(c);
      character = static_cast<QLabel *>(findcontrol(c, IDC_CHARACTER))->text();
      screenshot(c, "changemapping.png");
      click(c, IDCANCEL);
    });
    click(d, IDC_EDITBUTTON);
    click(d, IDCANCEL);
  });
  // One row for each 12 bytes means that the table has no empty and no duplicate records. Either
  // would be merged or left out of the list.
  QCOMPARE(rows, static_cast<int>(table.size() / 12));
  QCOMPARE(character, expected);
  QVERIFY(exposed);
  QCOMPARE(readback(path), table);
}

void TestWindows::listscreenshots() {
  // The shipped table with some characters still to do, as a converter run
  // leaves them.
  QByteArray table = sampletable();
  const int todo[] = {0x2603, 0x3042, 0x4E07, 0x5B57, 0x6F22, 0xAC00, 0xFF21};
  // Appended at the end, so where the table already has the code, as the built one has U+3042, the
  // later "?" wins over its text.
  for (int code : todo) table += rec(static_cast<quint16>(code), "?");
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, table));
  QList<int> questions;
  QString refusal;
  bool exposed = false;
  editmapping(path, [&](CMappingListDlg *d) {
    exposed = QTest::qWaitForWindowExposed(d);
    QTableView *list = listof(d);
    int row = static_cast<int>(codesof(d).indexOf(0xE4));
    list->selectRow(row);
    list->scrollTo(list->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
    chooseencoding(d, "Latin-1");
    screenshot(d, "mappinglist-latin1.png");
    // Back to UTF-8 after the Latin-1 picture: the refusal further down counts bytes and names the
    // encoding in its text.
    chooseencoding(d, "UTF-8");
    filterof(d)->click();
    questions = codesof(d);
    screenshot(d, "mappinglist-questions.png");
    // Filling in a "?" row: a text longer than ten bytes is refused.
    selectcode(d, 0x4E07);
    onmodal<CChangeMappingDlg>([&](CChangeMappingDlg *c) {
      // Four characters of three bytes each are 12 bytes in UTF-8, two more than the slot has.
      static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT))->setText(QString::fromUtf8("万万万万"));
      onmodal<QMessageBox>([&](QMessageBox *box) {
        exposed = exposed && QTest::qWaitForWindowExposed(box);
        refusal = box->text();
        screenshot(box, "refusal.png");
        box->accept();
      });
      click(c, IDOK);
      // Closes the change dialog that the refusal left open. The new entry below is cancelled too,
      // so the list has no changes and its own Cancel asks nothing.
      click(c, IDCANCEL);
    });
    click(d, IDC_EDITBUTTON);
    onmodal<CNewMappingDlg>([&](CNewMappingDlg *n) {
      exposed = exposed && QTest::qWaitForWindowExposed(n);
      static_cast<QLineEdit *>(findcontrol(n, IDC_NEWCODE))->setText("U+4E07");
      static_cast<QLineEdit *>(findcontrol(n, IDC_NEWTEXT))->setText(QString::fromUtf8("万"));
      screenshot(n, "newmapping.png");
      click(n, IDCANCEL);
    });
    click(d, IDC_NEWBUTTON);
    click(d, IDCANCEL);
  });
  QVERIFY(exposed);
  // Asks only that the added codes are among the rows, since the shipped table may have "?"
  // entries of its own.
  for (int code : todo) QVERIFY2(questions.contains(code), qPrintable(QString::number(code)));
  QCOMPARE(refusal, QString::fromUtf8("Der Text braucht in UTF-8 12 Bytes; ein Eintrag fasst höchstens 10."));
  QCOMPARE(readback(path), table);
}

int main(int argc, char **argv) {
  // Offscreen unless the environment names a platform, so the same tests
  // also run under Xvfb or on a desktop.  The offscreen screen is 1280 by
  // 720 pixels, the smallest the windows must fit, also at a scale factor
  // of 2; a colon in the file's path would end the platform's argument.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    // The platform is chosen while QApplication is being built, so the variable has to be set
    // before that. With a colon in the path plain "offscreen" is used, without the described
    // screen.
    QByteArray config(SCREEN_CONFIG);
    qputenv("QT_QPA_PLATFORM", config.contains(':') ? QByteArray("offscreen") : "offscreen:configfile=" + config);
  }
  // The editor's settings go to a folder of the test's own.
  QTemporaryDir settings;
  // Set before the application and any settings object exist, so that the clear() in init empties
  // this folder and not the settings of whoever runs the tests. settings is declared before app
  // and so outlives it.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  // The texts as a German system shows them (the language test switches).
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QApplication app(argc, argv);
  // Tests close the last window many times and build new ones. Otherwise each such close could end
  // the event loop that a later wait depends on.
  app.setQuitOnLastWindowClosed(false);
  TestWindows tests;
  // The exit code is the number of failed tests, so 0 means that all passed.
  return QTest::qExec(&tests, argc, argv);
}

#include "window_test.moc"
