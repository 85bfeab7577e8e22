/*
 * Carries the commands of the main window from the choice of a table file to its editing. Both the
 * file dialog and openFile go through selectfile, which keeps the path, remembers it for the next
 * run and shows the file's state in the frame. onMappingEdit then reads that path afresh, checks
 * it, loads the shared table and runs the list dialog on it. initInstance has to come first, since
 * it creates the frame the others use.
 */
#include "editor/editorapp.h"

#include "editor/form.h"
#include "editor/infodlg.h"
#include "editor/mainframe.h"
#include "editor/mappinglistdlg.h"
#include "editor/settings.h"
#include "editor/tableedit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>

CEditorApp::CEditorApp() : m_table(std::make_unique<MappingTable>()) {}

// Defined here because the header only declares CMainFrame, and the unique_ptr needs the whole
// type to delete it.
CEditorApp::~CEditorApp() = default;

bool CEditorApp::initInstance() {
  // German on a German system, English elsewhere.
  chooselanguage(QLocale());
  m_frame = std::make_unique<CMainFrame>(this);
  // The file of the last time, where it still is (or still may be made).
  QString last = lastfile();
  // Comes after the frame is made, since selectfile writes to it.
  if (!last.isEmpty() && QFileInfo(last).absoluteDir().exists()) selectfile(last);
  m_frame->show();
  return true;
}

void CEditorApp::openFile(const QString &path) {
  selectfile(QFileInfo(path).absoluteFilePath());
  onMappingEdit();
}

void CEditorApp::selectfile(const QString &path) {
  m_selectedpath = path;
  setlastfile(path);
  QString info = QDir::toNativeSeparators(path);
  FileBytes file = readfile(filepath(path));
  // An unreadable file matches neither branch, so its path is shown alone.
  if (file.status == FileStatus::missing) {
    info += uitext(textnewfileinfo);
  } else if (file.status == FileStatus::ok) {
    // Counted in a table of its own, so selecting a file leaves m_table as it was.
    auto counted = std::make_unique<MappingTable>();
    loadmappings(*counted, file.bytes);
    info += QStringLiteral(": ") + counttext(countentries(*counted));
  }
  m_frame->showfile(path, info);
}

// With run false this only answers whether the id is one of its commands; nothing is carried out.
bool CEditorApp::onCmdMsg(int id, bool run) {
  switch (id) {
  case ID_FILE_SELECT:
    if (run) onFileSelect();
    return true;
  case ID_MAPPING_EDIT:
    if (run) onMappingEdit();
    return true;
  case ID_APP_ABOUT:
    if (run) onAppAbout();
    return true;
  case ID_APP_EXIT:
    if (run) m_frame->close();
    return true;
  default: return false;
  }
}

void CEditorApp::onFileSelect() {
  QFileDialog dlg(m_frame.get());
  // Open, but a name of a file that does not exist yet is accepted too.
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const char *f : filefilters()) filters << uitext(f);
  dlg.setNameFilters(filters);
  // The folder of the last file, else the program's, where its utf8.lxt is.
  QString folder = lastfolder();
  dlg.setDirectory(folder.isEmpty() || !QDir(folder).exists() ? QCoreApplication::applicationDirPath() : folder);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  selectfile(dlg.selectedFiles().constFirst());
}

void CEditorApp::onMappingEdit() {
  if (m_selectedpath.isEmpty()) {
    QMessageBox box(QMessageBox::NoIcon, uitext(textguardcaption), uitext(textguard),
                    QMessageBox::Ok);
    box.exec();
    return;
  }
  QString path = m_selectedpath;
  QString shown = QDir::toNativeSeparators(path);
  FileBytes file = readfile(filepath(path));
  if (file.status == FileStatus::unreadable) {
    QMessageBox box(QMessageBox::Warning, uitext(texterrorcaption),
                    uitext(textreaderror).arg(shown, QString::fromLocal8Bit(file.error)), QMessageBox::Ok,
                    m_frame.get());
    box.exec();
    return;
  }
  // A missing file gets this far too, with false as the second argument; only an unreadable one
  // was turned away above.
  FileCheck check = checktablefile(QFileInfo(path).fileName(), file.status == FileStatus::ok, file.bytes);
  if (check.look == FileLook::othertable || check.look == FileLook::notrecords) {
    const char *reason = check.look == FileLook::othertable ? textothertable : textnotrecords;
    if (!askquestion(m_frame.get(), uitext(textnotatable).arg(shown, uitext(reason)))) return;
  }
  if (check.look == FileLook::table && check.trailing > 0) {
    // One or two trailing bytes bring the dropped text, three or more the kept one.
    const char *text = check.trailing > 2 ? textincompletekept : textincompletedropped;
    showmessage(m_frame.get(), uitext(text).arg(shown).arg(check.trailing));
  }
  loadmappings(*m_table, file.bytes);
  {
    // The dialog gets m_listsize by pointer, so the size outlives it. The block destroys the
    // dialog before selectfile reads the file again.
    CMappingListDlg dlg(*m_table, path, file.bytes, check, &m_listsize, m_frame.get());
    dlg.exec();
  }
  // The file stays selected, and its counts are those of the file now.
  selectfile(path);
}

void CEditorApp::onAppAbout() {
  CInfoDlg dlg(m_frame.get());
  dlg.exec();
}
