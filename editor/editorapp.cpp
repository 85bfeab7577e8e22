#include "editor/editorapp.h"

#include "editor/form.h"
#include "editor/infodlg.h"
#include "editor/mainframe.h"
#include "editor/mappinglistdlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

namespace {

// The program speaks German, so Qt's own texts (file dialog, message box
// buttons) should too, wherever the translation is installed.
void loadtranslation() {
  static QTranslator *translator = nullptr;
  if (translator) return;
  translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
}

}  // namespace

CEditorApp::CEditorApp() : m_table(std::make_unique<MappingTable>()) {}

CEditorApp::~CEditorApp() = default;

bool CEditorApp::initInstance() {
  loadtranslation();
  m_frame = std::make_unique<CMainFrame>(this);
  m_frame->show();
  return true;
}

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
  for (const char *f : filefilters()) filters << QString::fromUtf8(f);
  dlg.setNameFilters(filters);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  m_selectedpath = dlg.selectedFiles().constFirst();
}

void CEditorApp::onMappingEdit() {
  if (m_selectedpath.isEmpty()) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(textguardcaption), QString::fromUtf8(textguard),
                    QMessageBox::Ok);
    box.exec();
    return;
  }
  QString path = m_selectedpath;
  std::string error = loadtable(*m_table, filepath(path));
  if (!error.empty()) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(texterrorcaption),
                    QString::fromUtf8(textreaderror).arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(error)),
                    QMessageBox::Ok, m_frame.get());
    box.exec();
    return;
  }
  // Each mapping edit needs a Select File of its own.
  m_selectedpath.clear();
  CMappingListDlg dlg(*m_table, path, &m_listsize, m_frame.get());
  dlg.exec();
}

void CEditorApp::onAppAbout() {
  CInfoDlg dlg(m_frame.get());
  dlg.exec();
}
