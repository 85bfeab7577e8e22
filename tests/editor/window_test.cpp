// The editor's windows driven as a user would: menu commands, the file
// dialog, the list and change dialogs, on real files.  Modal dialogs are
// handled by timers that wait for the dialog to become the active modal
// widget, act on it and close it.
#include "editor/changemappingdlg.h"
#include "editor/editorapp.h"
#include "editor/form.h"
#include "editor/infodlg.h"
#include "editor/mainframe.h"
#include "editor/mapping.h"
#include "editor/mappinglistdlg.h"

#include <functional>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <QAction>
#include <QApplication>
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
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

bool modalmissed = false;  // a dialog that was waited for never came

// Calls fn with the next modal widget of class T once it is the active one.
// If none comes within ten seconds, whatever modal widget is open is closed
// so the test fails instead of hanging.
template <class T>
void onmodal(std::function<void(T *)> fn, int tries = 0) {
  QTimer::singleShot(10, qApp, [fn, tries] {
    QWidget *w = QApplication::activeModalWidget();
    if (T *t = qobject_cast<T *>(w)) {
      fn(t);
    } else if (tries > 1000) {
      modalmissed = true;
      if (w) w->close();
    } else {
      onmodal<T>(fn, tries + 1);
    }
  });
}

QByteArray rec(quint16 code, const QByteArray &text) {
  QByteArray r(12, '\0');
  r[0] = static_cast<char>(code & 0xFF);
  r[1] = static_cast<char>(code >> 8);
  for (qsizetype i = 0; i < text.size() && i < 10; ++i) r[2 + i] = text[i];
  return r;
}

bool writefile(const QString &path, const QByteArray &b) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

QByteArray readback(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString hex(const QByteArray &b) { return QStringLiteral("0x") + QString::fromLatin1(b.leftJustified(10, '\0').toHex()); }

QTableView *listof(QWidget *dlg) { return static_cast<QTableView *>(findcontrol(dlg, IDC_MAPPINGLIST)); }

// The rows of the list dialog, each as its four cells joined by "|".
QStringList rowsof(QWidget *dlg) {
  QAbstractItemModel *model = listof(dlg)->model();
  QStringList out;
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) cells << model->data(model->index(r, c)).toString();
    out << cells.join(QLatin1Char('|'));
  }
  return out;
}

void click(QWidget *dlg, int id) { static_cast<QPushButton *>(findcontrol(dlg, id))->click(); }

// Types text as key events; characters beyond ASCII go one by one with
// their text, which keyClicks cannot do.
void typetext(QWidget *w, const QString &text) {
  for (QChar ch : text) {
    if (ch.unicode() < 0x80) {
      QTest::keyClick(w, static_cast<char>(ch.unicode()));
    } else {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(w, &press);
      QApplication::sendEvent(w, &release);
    }
  }
}

void screenshot(QWidget *w, const QString &name) {
  QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
  w->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + name);
}

// A code-point table like the shipped one: every character of a few
// alphabets mapped to its UTF-8 bytes.
QByteArray sampletable() {
  QFile shipped(QStringLiteral(LEXIFORM_BIN_DIR "/utf8.lxt"));
  if (shipped.open(QIODevice::ReadOnly)) return shipped.readAll();
  QByteArray file;
  const std::pair<int, int> ranges[] = {{0x20, 0x7E}, {0xA0, 0x17F}, {0x391, 0x3C9}, {0x410, 0x44F}, {0x3041, 0x3060}};
  for (auto [from, to] : ranges)
    for (int code = from; code <= to; ++code)
      file += rec(static_cast<quint16>(code), QString(QChar(code)).toUtf8());
  return file;
}

}  // namespace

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
  void screenshots();

private:
  void selectpath(const QString &path);
  // Select File with path, then the mapping edit with fn on the list dialog.
  void editmapping(const QString &path, std::function<void(CMappingListDlg *)> fn);
  CMainFrame *frame() const { return m_app->mainWindow(); }

  std::unique_ptr<CEditorApp> m_app;
  std::unique_ptr<QTemporaryDir> m_dir;
};

void TestWindows::init() {
  modalmissed = false;
  m_dir = std::make_unique<QTemporaryDir>();
  QVERIFY(m_dir->isValid());
  m_app = std::make_unique<CEditorApp>();
  QVERIFY(m_app->initInstance());
}

void TestWindows::cleanup() {
  while (QWidget *w = QApplication::activeModalWidget()) w->close();
  m_app.reset();
  m_dir.reset();
  QVERIFY2(!modalmissed, "an expected dialog did not appear");
}

namespace {

// Types the file's name into the file dialog and confirms it.  The dialog's
// folder view fills in the background and may still change its selection,
// so a dialog that stays open is given the name again.
void choosefile(QFileDialog *d, const QString &path, int tries = 0) {
  QFileInfo info(path);
  d->setDirectory(info.path());
  if (auto *view = d->findChild<QAbstractItemView *>(QStringLiteral("listView"))) view->clearSelection();
  d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(info.fileName());
  static_cast<QDialog *>(d)->accept();  // QFileDialog hides its accept
  if (d->isVisible() && tries < 100)
    QTimer::singleShot(20, d, [d, path, tries] { choosefile(d, path, tries + 1); });
}

}  // namespace

void TestWindows::selectpath(const QString &path) {
  onmodal<QFileDialog>([path](QFileDialog *d) { choosefile(d, path); });
  findcommand(frame(), ID_FILE_SELECT)->trigger();
}

void TestWindows::editmapping(const QString &path, std::function<void(CMappingListDlg *)> fn) {
  selectpath(path);
  QCOMPARE(m_app->selectedPath(), path);
  bool shown = false;
  onmodal<CMappingListDlg>([&shown, fn](CMappingListDlg *d) {
    shown = true;
    fn(d);
    if (d->isVisible()) d->reject();
  });
  findcommand(frame(), ID_MAPPING_EDIT)->trigger();
  QVERIFY(shown);
}

void TestWindows::startup() {
  CMainFrame *f = frame();
  QCOMPARE(f->windowTitle(), QString("Lexiform"));
  QCOMPARE(f->messageText(), QString("Bereit"));
  QVERIFY(f->isVisible());
  QCOMPARE(m_app->selectedPath(), QString());

  QStringList menus, items;
  for (QAction *menu : f->menuBar()->actions()) {
    menus << menu->text();
    for (QAction *a : menu->menu()->actions()) items << (a->isSeparator() ? QString("-") : a->text());
  }
  QCOMPARE(menus, QStringList({"&Datei", "&Bearbeiten", "&Ansicht", "&Hilfe"}));
  QCOMPARE(items, QStringList({"&Select File", "Unicodes &editieren", "-", "&Beenden", "&Rückgängig\tStrg+Z", "-",
                               "&Ausschneiden\tStrg+X", "&Kopieren\tStrg+C", "&Einfügen\tStrg+V", "&Symbolleiste",
                               "Status&leiste", "&Info über Lexiform..."}));

  // Commands without a handler are disabled, in the menu and on the toolbar.
  for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE}) {
    QVERIFY2(!findcommand(f, id)->isEnabled(), qPrintable(QString::number(id)));
  }
  for (int id : {ID_FILE_SELECT, ID_MAPPING_EDIT, ID_APP_EXIT, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_APP_ABOUT}) {
    QVERIFY2(findcommand(f, id)->isEnabled(), qPrintable(QString::number(id)));
  }
  QStringList buttons;
  for (QAction *a : f->toolBar()->actions()) {
    if (a->isSeparator()) {
      buttons << "-";
      continue;
    }
    QWidget *button = f->toolBar()->widgetForAction(a);
    buttons << QString("%1 %2 %3").arg(resourceid(a)).arg(button->isEnabled() ? "on" : "off").arg(a->toolTip());
  }
  QCOMPARE(buttons, QStringList({"57635 off Ausschneiden", "57634 off Kopieren", "57637 off Einfügen", "-",
                                 "57664 on Info"}));
  QCOMPARE(findcommand(f, ID_EDIT_COPY)->statusTip(), QString("Kopiert die Auswahl in die Zwischenablage."));

  auto *label = qobject_cast<QLabel *>(findcontrol(f->dialogBar(), IDC_STATIC));
  QVERIFY(label);
  QCOMPARE(label->text(), QString("TODO: Layout der Dialogleiste "));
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

  QVERIFY(QTest::qWaitForWindowExposed(f));
  screenshot(f, "mainwindow.png");
  QMenu *edit = f->menuBar()->actions().at(1)->menu();
  edit->popup(f->mapToGlobal(QPoint(60, 20)));
  QVERIFY(QTest::qWaitForWindowExposed(edit));
  screenshot(edit, "editmenu.png");
  edit->close();
}

void TestWindows::statusprompts() {
  CMainFrame *f = frame();
  QAction *about = findcommand(f, ID_APP_ABOUT);
  about->showStatusText(f->menuBar());  // what a highlighted menu item does
  QCOMPARE(f->messageText(), QString("Zeigt Programm-, Versions- und Copyrightinformationen an."));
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
  QVERIFY(f->dialogBar()->isVisible());
}

void TestWindows::accelerators() {
  CMainFrame *f = frame();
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
  QCOMPARE(text, QString("Lexiform Version 1.0"));
}

void TestWindows::guard() {
  QString caption, text;
  qsizetype buttons = 0;
  onmodal<QMessageBox>([&](QMessageBox *box) {
    caption = box->windowTitle();
    text = box->text();
    buttons = box->buttons().size();
    box->button(QMessageBox::Ok)->click();
  });
  findcommand(frame(), ID_MAPPING_EDIT)->trigger();
  QCOMPARE(caption, QString("Error"));
  QCOMPARE(text, QString("You must select a file before changing the mapping"));
  QCOMPARE(buttons, 1);
}

void TestWindows::selectfile() {
  QStringList filters;
  onmodal<QFileDialog>([&](QFileDialog *d) {
    filters = d->nameFilters();
    d->reject();
  });
  findcommand(frame(), ID_FILE_SELECT)->trigger();
  QCOMPARE(filters, QStringList({"LXT files (*.lxt)", "All files (*.*)"}));
  QCOMPARE(m_app->selectedPath(), QString());

  // A name typed for a file that does not exist yet is taken.
  QString dir = m_dir->path();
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

void TestWindows::listandsave_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QByteArray>("saved");

  QByteArray a = rec(0x41, "A");
  QTest::newRow("one record") << a << QStringList{"65|A|A|0x41000000000000000000"} << a;
  QTest::newRow("empty first byte") << rec(0x40, QByteArray("\0A", 2)) + a << QStringList{"65|A|A|" + hex("A")} << a;
  QTest::newRow("duplicate codes") << rec(0x41, "a") + rec(0x41, "b") << QStringList{"65|A|b|" + hex("b")}
                                   << rec(0x41, "b");
  QTest::newRow("descending order") << rec(0xE4, "ae") + a
                                    << QStringList{"65|A|A|" + hex("A"), QString::fromUtf8("228|ä|ae|") + hex("ae")}
                                    << a + rec(0xE4, "ae");
  QTest::newRow("cut-off last record") << a + QByteArray("\x42\0", 2) << QStringList{"65|A|A|" + hex("A")} << a;
}

void TestWindows::listandsave() {
  QFETCH(QByteArray, file);
  QFETCH(QStringList, rows);
  QFETCH(QByteArray, saved);
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, file));
  QStringList shown, headers;
  bool closed = false;
  editmapping(path, [&](CMappingListDlg *d) {
    shown = rowsof(d);
    for (int c = 0; c < 4; ++c) headers << listof(d)->model()->headerData(c, Qt::Horizontal).toString();
    // Enter saves: OK is the default button.
    QTest::keyClick(listof(d), Qt::Key_Return);
    closed = !d->isVisible();
  });
  QCOMPARE(headers, QStringList({"Index", "UniCode", "Mapping", "Hex"}));
  QCOMPARE(shown, rows);
  QVERIFY(closed);
  QCOMPARE(readback(path), saved);
}

void TestWindows::edit_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("mapping");
  QTest::addColumn<QByteArray>("slot");

  QTest::newRow("abc to x") << "x" << "x" << QByteArray("x");
  QTest::newRow("twelve characters") << "abcdefghijkl" << "abcdefghij" << QByteArray("abcdefghij");
  QTest::newRow("e acute") << QString::fromUtf8("é") << QString::fromUtf8("é") << QByteArray("\xE9");
  QTest::newRow("above U+00FF keeps its low byte") << QString::fromUtf8("€") << QString(QChar(0xAC))
                                                   << QByteArray("\xAC");
  QTest::newRow("empty text") << "" << "" << QByteArray();
}

void TestWindows::edit() {
  QFETCH(QString, typed);
  QFETCH(QString, mapping);
  QFETCH(QByteArray, slot);
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "abc") + rec(0x42, "b")));
  QString before, character, after;
  QStringList rows;
  editmapping(path, [&](CMappingListDlg *d) {
    onmodal<CChangeMappingDlg>([&](CChangeMappingDlg *c) {
      auto *edit = static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT));
      before = edit->text();
      character = static_cast<QLabel *>(findcontrol(c, IDC_CHARACTER))->text();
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
  // An emptied slot keeps its row until the list is built again.
  QCOMPARE(rows, QStringList({"65|A|" + mapping + "|" + hex(slot), "66|B|b|" + hex("b")}));
  QCOMPARE(readback(path), (slot.isEmpty() ? QByteArray() : rec(0x41, slot)) + rec(0x42, "b"));
}

void TestWindows::cancel() {
  QString path = m_dir->filePath("utf8.lxt");
  QByteArray file = rec(0x41, "abc");
  QVERIFY(writefile(path, file));
  QStringList afterchangecancel, afterchange;
  editmapping(path, [&](CMappingListDlg *d) {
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
    click(d, IDCANCEL);
  });
  QCOMPARE(afterchangecancel, QStringList{"65|A|abc|" + hex("abc")});
  QCOMPARE(afterchange, QStringList{"65|A|x|" + hex("x")});
  QCOMPARE(readback(path), file);

  // The next mapping edit reads the file again.
  QStringList reopened;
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
  int current = -1;
  bool listontop = false;
  QString character;
  editmapping(path, [&](CMappingListDlg *d) {
    QTableView *list = listof(d);
    QRect cell = list->visualRect(list->model()->index(1, 2));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::qWait(100);
    listontop = QApplication::activeModalWidget() == d;
    current = list->currentIndex().row();
    // Edit now works on the row the double click selected.
    onmodal<CChangeMappingDlg>([&](CChangeMappingDlg *c) {
      character = static_cast<QLabel *>(findcontrol(c, IDC_CHARACTER))->text();
      click(c, IDCANCEL);
    });
    click(d, IDC_EDITBUTTON);
  });
  QVERIFY(listontop);
  QCOMPARE(current, 1);
  QCOMPARE(character, QString("B"));
}

void TestWindows::secondeditneedsselect() {
  QString path = m_dir->filePath("utf8.lxt");
  QVERIFY(writefile(path, rec(0x41, "a")));
  editmapping(path, [](CMappingListDlg *d) { click(d, IDOK); });
  QCOMPARE(m_app->selectedPath(), QString());
  QString text;
  onmodal<QMessageBox>([&](QMessageBox *box) {
    text = box->text();
    box->accept();
  });
  findcommand(frame(), ID_MAPPING_EDIT)->trigger();
  QCOMPARE(text, QString("You must select a file before changing the mapping"));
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
    listshown = qobject_cast<CMappingListDlg *>(QApplication::activeModalWidget()) != nullptr;
  });
  findcommand(frame(), ID_MAPPING_EDIT)->trigger();
  QCOMPARE(caption, QString("Error"));
  QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
  QVERIFY2(text.contains(reason), qPrintable(text));
  QVERIFY(!listshown);
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  if (!folder) {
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
    onmodal<CChangeMappingDlg>([](CChangeMappingDlg *c) {
      static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT))->setText("x");
      click(c, IDOK);
    });
    click(d, IDC_EDITBUTTON);
    onmodal<QMessageBox>([&](QMessageBox *box) {
      caption = box->windowTitle();
      text = box->text();
      box->accept();
    });
    click(d, IDOK);
    stayed = d->isVisible() && QApplication::activeModalWidget() == d;
    rows = rowsof(d);
    click(d, IDCANCEL);
  });
  QCOMPARE(caption, QString("Error"));
  QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
  QVERIFY(stayed);
  QCOMPARE(rows, QStringList{"65|A|x|" + hex("x")});
  QCOMPARE(readback(path), file);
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
    onmodal<CChangeMappingDlg>([](CChangeMappingDlg *c) {
      static_cast<QLineEdit *>(findcontrol(c, IDC_MAPPINGEDIT))->setText("x");
      click(c, IDOK);
    });
    click(d, IDC_EDITBUTTON);
    onmodal<QMessageBox>([&](QMessageBox *box) {
      caption = box->windowTitle();
      text = box->text();
      box->accept();
    });
    click(d, IDOK);
    stayed = d->isVisible() && QApplication::activeModalWidget() == d;
    whilerefused = readback(path);
    // Once the file may be written again, OK saves.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    click(d, IDOK);
    closed = !d->isVisible();
  });
  QCOMPARE(caption, QString("Error"));
  QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
  QVERIFY2(text.contains("cannot be written: Permission denied"), qPrintable(text));
  QVERIFY(stayed);
  QCOMPARE(whilerefused, file);
  QVERIFY(closed);
  QCOMPARE(readback(path), rec(0x41, "x"));
  QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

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
    QDir(folder).removeRecursively();
    onmodal<QMessageBox>([&](QMessageBox *box) {
      text = box->text();
      box->accept();
    });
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
  QCOMPARE(readback(path), QByteArray());
}

void TestWindows::unicodepath() {
  QString path = m_dir->path();
  for (int i = 0; i < 5; ++i) path += QString::fromUtf8("/Wörterbücher 日本語 Ελληνικά %1").arg(i);
  QVERIFY(QDir().mkpath(path));
  path += QString::fromUtf8("/Tabelle ü.lxt");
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
  MappingRead read = parsemappings({reinterpret_cast<const std::uint8_t *>(saved.constData()), 12});
  QCOMPARE(read.records.size(), std::size_t{1});
  QCOMPARE(mappingtext(read.records[0].text), std::string("\xFC"));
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
    int row = rowof(0xE4);
    list->selectRow(row);
    list->scrollTo(list->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
    exposed = QTest::qWaitForWindowExposed(d);
    screenshot(d, "mappinglist.png");
    if (int japanese = rowof(0x3042); japanese >= 0) list->selectRow(japanese);
    expected = list->model()->data(list->currentIndex().siblingAtColumn(1)).toString();
    onmodal<CChangeMappingDlg>([&](CChangeMappingDlg *c) {
      exposed = exposed && QTest::qWaitForWindowExposed(c);
      character = static_cast<QLabel *>(findcontrol(c, IDC_CHARACTER))->text();
      screenshot(c, "changemapping.png");
      click(c, IDCANCEL);
    });
    click(d, IDC_EDITBUTTON);
    click(d, IDCANCEL);
  });
  QCOMPARE(rows, static_cast<int>(table.size() / 12));
  QCOMPARE(character, expected);
  QVERIFY(exposed);
  QCOMPARE(readback(path), table);
}

int main(int argc, char **argv) {
  // Offscreen unless the environment names a platform, so the same tests
  // also run under Xvfb or on a desktop.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  TestWindows tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "window_test.moc"
