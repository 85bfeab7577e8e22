#include "editor/mappinglistdlg.h"

#include "editor/changemappingdlg.h"
#include "editor/form.h"
#include "editor/mappingmodel.h"
#include "editor/newmappingdlg.h"
#include "editor/settings.h"
#include "editor/tableedit.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QShortcut>
#include <QTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>

namespace {

// Index, UniCode and Hex; Mapping is measured (mappingwidth) but never
// narrower than this.
constexpr int columnwidths[MappingModel::columns] = {50, 60, 100, 200};

// Ten wide characters (Japanese, Chinese, full-width Latin) in the list's
// font, with the margins a cell keeps on either side of its text.
int mappingwidth(const QTableView *list) {
  QFontMetrics metrics(list->font());
  int text = 0;
  for (char16_t wide : {u'\u3042', u'\u6F22', u'\uFF37'})
    text = std::max(text, metrics.horizontalAdvance(QString(10, QChar(wide))));
  int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  return std::max(columnwidths[MappingModel::mappingcolumn], text + 2 * margin + 2);
}

// The colour of a find box whose code has no row.
const QColor notfound(255, 214, 214);

}  // namespace

CMappingListDlg::CMappingListDlg(MappingTable &table, const QString &path, std::span<const std::uint8_t> opened,
                                 FileCheck check, QSize *size, QWidget *parent)
    : QDialog(parent), m_table(table), m_path(path), m_opened(std::make_unique<MappingTable>(table)),
      m_seen(opened.begin(), opened.end()), m_check(check), m_size(size) {
  buildform(this, dialogtemplate(IDD_MAPPINGLIST));
  QString name = QFileInfo(path).fileName();
  setWindowTitle(uitext(check.look == FileLook::missing ? textnewfile : textlistcaption).arg(name));
  auto button = [this](int id) { return static_cast<QPushButton *>(findcontrol(this, id)); };
  connect(button(IDOK), &QPushButton::clicked, this, &QDialog::accept);
  connect(button(IDCANCEL), &QPushButton::clicked, this, &QDialog::reject);
  connect(button(IDC_EDITBUTTON), &QPushButton::clicked, this, &CMappingListDlg::onEdit);
  connect(button(IDC_NEWBUTTON), &QPushButton::clicked, this, &CMappingListDlg::onNew);
  connect(button(IDC_DELETEBUTTON), &QPushButton::clicked, this, &CMappingListDlg::onDelete);

  m_list = static_cast<QTableView *>(findcontrol(this, IDC_MAPPINGLIST));
  m_model = new MappingModel(m_table, this);
  m_list->setModel(m_model);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setSortingEnabled(false);
  m_list->setShowGrid(false);
  m_list->setWordWrap(false);
  m_list->setTabKeyNavigation(false);
  m_list->verticalHeader()->hide();
  m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
  m_list->horizontalHeader()->setSectionsClickable(false);
  m_list->horizontalHeader()->setHighlightSections(false);
  m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The bytes' column takes what a larger dialog gains.
  m_list->horizontalHeader()->setStretchLastSection(true);
  for (int c = 0; c < MappingModel::columns; ++c) m_list->setColumnWidth(c, columnwidths[c]);
  m_list->setColumnWidth(MappingModel::mappingcolumn, mappingwidth(m_list));
  m_list->installEventFilter(this);
  connect(m_list, &QAbstractItemView::doubleClicked, this, &CMappingListDlg::onEdit);

  m_encoding = static_cast<QComboBox *>(findcontrol(this, IDC_ENCODING));
  for (TextEncoding e : textencodings) m_encoding->addItem(encodingname(e));
  if (auto *items = qobject_cast<QStandardItemModel *>(m_encoding->model())) {
    for (int i = 0; i < m_encoding->count(); ++i)
      if (!encodingavailable(textencodings[i])) items->item(i)->setEnabled(false);
  }
  TextEncoding opening = openingencoding(path, m_table);
  m_encoding->setCurrentIndex(static_cast<int>(std::find(std::begin(textencodings), std::end(textencodings), opening) -
                                               std::begin(textencodings)));
  m_model->setencoding(opening);
  connect(m_encoding, &QComboBox::currentIndexChanged, this, [this](int i) {
    m_model->setencoding(textencodings[i]);
    rememberencoding(m_path, textencodings[i]);
  });

  m_questionsonly = static_cast<QCheckBox *>(findcontrol(this, IDC_QUESTIONSONLY));
  connect(m_questionsonly, &QCheckBox::toggled, this, &CMappingListDlg::onQuestionsOnly);
  m_find = static_cast<QLineEdit *>(findcontrol(this, IDC_FIND));
  m_findpalette = m_find->palette();
  m_find->installEventFilter(this);
  connect(m_find, &QLineEdit::textEdited, this, &CMappingListDlg::onFind);
  m_count = static_cast<QLabel *>(findcontrol(this, IDC_ENTRYCOUNT));
  updatecount();

  // The size of the last time, or the template's, within the screen.
  QSize wanted = m_size && m_size->isValid() ? *m_size : this->size();
  resize(fittoscreen(parent, wanted).expandedTo(minimumSize()));

  // The first row is where Edit acts before the user picks one, so it is
  // shown selected.
  if (m_model->rowCount() > 0) m_list->selectRow(0);
  m_list->setFocus();

  // The list dialog is modal, so undo and redo are its own keys.
  auto addshortcut = [this](QKeySequence key, void (CMappingListDlg::*fn)()) {
    connect(new QShortcut(key, this), &QShortcut::activated, this, fn);
  };
  addshortcut(QKeySequence::Undo, &CMappingListDlg::undo);
  addshortcut(QKeySequence(Qt::ALT | Qt::Key_Backspace), &CMappingListDlg::undo);
  addshortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &CMappingListDlg::redo);
  addshortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &CMappingListDlg::redo);

  // A change on disk comes as a replaced file (a new inode) as often as a
  // written one, so the folder is watched too; a burst of events is one look.
  m_watcher = new QFileSystemWatcher(this);
  m_disktimer = new QTimer(this);
  m_disktimer->setSingleShot(true);
  m_disktimer->setInterval(200);
  connect(m_disktimer, &QTimer::timeout, this, &CMappingListDlg::checkdisk);
  connect(m_watcher, &QFileSystemWatcher::fileChanged, m_disktimer, qOverload<>(&QTimer::start));
  connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_disktimer, qOverload<>(&QTimer::start));
  watch();

}

CMappingListDlg::~CMappingListDlg() = default;

void CMappingListDlg::watch() {
  QFileInfo info(m_path);
  if (!m_watcher->directories().contains(info.absolutePath()) && info.absoluteDir().exists())
    m_watcher->addPath(info.absolutePath());
  if (m_watcher->files().isEmpty() && info.exists()) m_watcher->addPath(m_path);
}

bool CMappingListDlg::haschanges() const { return tablechanged(*m_opened, m_table); }

void CMappingListDlg::checkdisk() {
  watch();
  if (m_asking) return;
  FileBytes file = readfile(filepath(m_path));
  if (file.status == FileStatus::unreadable) return;
  if (file.bytes == m_seen) return;
  m_seen = file.bytes;
  auto now = std::make_unique<MappingTable>();
  loadmappings(*now, file.bytes);
  int differ = changedslots(*now, *m_opened);
  if (differ == 0) return;
  m_asking = true;
  bool reload = askquestion(this, uitext(textdiskchanged).arg(QDir::toNativeSeparators(m_path)).arg(differ));
  m_asking = false;
  if (!reload) return;
  // The file's records with the user's changes on top; the changes stay
  // changes against the file as it is now, so undo still undoes them.
  mergetable(*now, *m_opened, m_table, true);
  loadmappings(*m_opened, file.bytes);
  m_table = *now;
  rebuildrows();
}

void CMappingListDlg::rebuildrows() {
  QModelIndex current = m_list->currentIndex();
  std::optional<std::uint16_t> code;
  if (current.isValid()) code = m_model->code(current.row());
  m_model->setquestionsonly(m_model->questionsonly());
  if (m_model->rowCount() > 0) selectrow(code ? nearestrow(m_model->codes(), *code) : 0, true);
  updatecount();
}

TextEncoding CMappingListDlg::encoding() const { return m_model->encoding(); }

bool CMappingListDlg::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto *key = static_cast<QKeyEvent *>(event);
  if (watched == m_list && !(key->modifiers() & Qt::AltModifier)) {
    // Home and End go to the first and last row, as Ctrl+Home and Ctrl+End
    // do: the list's columns are never gone through one by one.
    switch (key->key()) {
    case Qt::Key_Home:
      if (m_model->rowCount() > 0) selectrow(0);
      return true;
    case Qt::Key_End:
      if (m_model->rowCount() > 0) selectrow(m_model->rowCount() - 1);
      return true;
    case Qt::Key_Delete:
      if (key->modifiers() != Qt::NoModifier) break;
      onDelete();
      return true;
    default:
      // The shortcuts take these keys first where the window system sends
      // them; a key that reaches the list is one they did not take.
      if (key->matches(QKeySequence::Undo)) {
        undo();
        return true;
      }
      if (key->matches(QKeySequence::Redo) || key->keyCombination() == QKeyCombination(Qt::CTRL | Qt::Key_Y)) {
        redo();
        return true;
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // On a row Enter changes it; OK saves.
      onEdit();
      return true;
    }
  }
  // Enter in the find box ends the search in the list instead of saving.
  if (watched == m_find && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    m_list->setFocus();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CMappingListDlg::selectrow(int row, bool centre) {
  m_list->selectRow(row);
  m_list->scrollTo(m_model->index(row, 0), centre ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

void CMappingListDlg::updatecount() { m_count->setText(counttext(countentries(m_table))); }

void CMappingListDlg::onEdit() {
  QModelIndex current = m_list->currentIndex();
  if (!current.isValid()) return;
  int row = current.row();
  std::uint16_t code = m_model->code(row);
  MappingSlot editrecord = m_table.slots[code];
  CChangeMappingDlg dlg(editrecord, QChar(code), encoding(), this);
  if (dlg.exec() != QDialog::Accepted) return;
  change(code, editrecord);
  m_model->refreshrow(row);
  updatecount();
}

void CMappingListDlg::change(std::uint16_t code, const MappingSlot &after) {
  if (m_table.slots[code] == after) return;
  historyrecord(m_history, {code, m_table.slots[code], after});
  m_table.slots[code] = after;
}

// The row of an undone or redone change comes back (or goes) and is shown.
void CMappingListDlg::showchange(std::uint16_t code) {
  int row = m_model->rowof(code);
  if (slotinuse(m_table.slots[code])) {
    if (row < 0) row = m_model->insertcode(code);
    m_model->refreshrow(row);
  } else if (row >= 0) {
    m_model->removerow(row);
    row = m_model->rowCount() > 0 ? std::min(row, m_model->rowCount() - 1) : -1;
  }
  if (row >= 0) selectrow(row, true);
  updatecount();
}

void CMappingListDlg::undo() {
  if (std::optional<SlotChange> change = historyundo(m_history, m_table)) showchange(change->code);
}

void CMappingListDlg::redo() {
  if (std::optional<SlotChange> change = historyredo(m_history, m_table)) showchange(change->code);
}

void CMappingListDlg::onNew() {
  CNewMappingDlg dlg(m_table, encoding(), this);
  if (dlg.exec() != QDialog::Accepted) return;
  change(dlg.code(), dlg.slot());
  // The new row shows also when the filter would leave it out.
  selectrow(m_model->insertcode(dlg.code()), true);
  updatecount();
}

void CMappingListDlg::onDelete() {
  QModelIndex current = m_list->currentIndex();
  if (!current.isValid()) return;
  int row = current.row();
  std::uint16_t code = m_model->code(row);
  if (!askquestion(this, uitext(textdeletequestion).arg(entryname(code)))) return;
  change(code, MappingSlot{});
  m_model->removerow(row);
  if (m_model->rowCount() > 0) selectrow(std::min(row, m_model->rowCount() - 1));
  updatecount();
}

void CMappingListDlg::onFind(const QString &text) {
  bool found = text.isEmpty();
  if (std::optional<std::uint16_t> code = parsecode(text)) {
    int row = nearestrow(m_model->codes(), *code);
    if (row >= 0) {
      selectrow(row, true);
      found = m_model->code(row) == *code;
    }
  } else if (!found) {
    // No code: the text of a row, as it is shown, else the first that
    // begins with it.
    const std::vector<std::uint16_t> &codes = m_model->codes();
    int exact = -1, begins = -1;
    for (int row = 0; row < static_cast<int>(codes.size()) && exact < 0; ++row) {
      QString shown = decodeslot(m_table.slots[codes[static_cast<std::size_t>(row)]], encoding());
      if (shown == text) exact = row;
      else if (begins < 0 && shown.startsWith(text)) begins = row;
    }
    int row = exact >= 0 ? exact : begins;
    if (row >= 0) {
      selectrow(row, true);
      found = true;
    }
  }
  // The nearest row is selected all the same, so the box says when it is
  // not the code itself.
  QPalette palette = m_findpalette;
  if (!found) palette.setColor(QPalette::Base, notfound);
  m_find->setPalette(palette);
}

void CMappingListDlg::onQuestionsOnly(bool on) {
  QModelIndex current = m_list->currentIndex();
  std::optional<std::uint16_t> code;
  if (current.isValid()) code = m_model->code(current.row());
  m_model->setquestionsonly(on);
  if (m_model->rowCount() > 0) selectrow(code ? nearestrow(m_model->codes(), *code) : 0, true);
}

void CMappingListDlg::done(int result) {
  if (m_size) *m_size = size();
  QDialog::done(result);
}

void CMappingListDlg::reject() {
  if (haschanges()) {
    switch (askyesnocancel(this, uitext(textsavequestion))) {
    case Answer::yes: accept(); return;
    case Answer::no: break;
    case Answer::cancel: return;
    }
  }
  QDialog::reject();
}

void CMappingListDlg::accept() {
  if (m_check.look == FileLook::othertable || m_check.look == FileLook::notrecords) {
    if (!askquestion(this, uitext(textsaveover).arg(QDir::toNativeSeparators(m_path)))) return;
  }
  if (save()) QDialog::accept();
}

// The file is read again just before it is written: what it gained since it
// was opened stays, the user's changes go over it.  The question about
// conflicts is asked without the file's lock (a converter run waits for it);
// the write under the lock then goes ahead only if the file is still what
// was asked about, and otherwise everything is looked at again.
bool CMappingListDlg::save() {
  std::filesystem::path file = filepath(m_path);
  QString shown = QDir::toNativeSeparators(m_path);
  auto merged = std::make_unique<MappingTable>();
  for (;;) {
    FileBytes now = readfile(file);
    std::string error = now.error;
    if (now.status != FileStatus::unreadable) {
      // A file deleted meanwhile gained nothing: the whole list is written.
      if (now.status == FileStatus::missing)
        *merged = *m_opened;
      else
        loadmappings(*merged, now.bytes);
      std::vector<std::uint16_t> conflicts = mergeconflicts(*m_opened, m_table, *merged);
      bool keepmine = true;
      if (!conflicts.empty()) {
        Answer answer = askyesnocancel(
            this, uitext(textconflict).arg(conflicts.size()).arg(entryname(conflicts.front())));
        if (answer == Answer::cancel) return false;
        keepmine = answer == Answer::yes;
      }
      mergetable(*merged, *m_opened, m_table, keepmine);
      bool moved = false;
      std::vector<std::uint8_t> bytes = savemappings(*merged);
      error = updatefileatomic(file, [&](std::span<const std::uint8_t> locked) -> std::optional<std::vector<std::uint8_t>> {
        moved = !std::equal(locked.begin(), locked.end(), now.bytes.begin(), now.bytes.end());
        if (moved) return std::nullopt;
        return bytes;
      });
      if (error.empty() && moved) continue;
      if (error.empty()) {
        m_table = *merged;
        *m_opened = *merged;
        m_seen = std::move(bytes);
        return true;
      }
    }
    // The old file is untouched and the dialog stays, so nothing is lost.
    QMessageBox box(QMessageBox::Warning, uitext(texterrorcaption),
                    uitext(textwriteerror).arg(shown, QString::fromLocal8Bit(error)), QMessageBox::Ok, this);
    box.exec();
    return false;
  }
}
