#include "editor/mappinglistdlg.h"

#include "editor/changemappingdlg.h"
#include "editor/form.h"
#include "editor/mappingmodel.h"

#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

namespace {

constexpr int columnwidths[MappingModel::columns] = {50, 60, 100, 200};

}  // namespace

CMappingListDlg::CMappingListDlg(MappingTable &table, const QString &path, QWidget *parent)
    : QDialog(parent), m_table(table), m_path(path) {
  buildform(this, dialogtemplate(IDD_MAPPINGLIST));
  connect(static_cast<QPushButton *>(findcontrol(this, IDOK)), &QPushButton::clicked, this, &QDialog::accept);
  connect(static_cast<QPushButton *>(findcontrol(this, IDCANCEL)), &QPushButton::clicked, this, &QDialog::reject);
  connect(static_cast<QPushButton *>(findcontrol(this, IDC_EDITBUTTON)), &QPushButton::clicked, this,
          &CMappingListDlg::onEdit);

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
  m_list->horizontalHeader()->setStretchLastSection(false);
  for (int c = 0; c < MappingModel::columns; ++c) m_list->setColumnWidth(c, columnwidths[c]);
  // The first row is where Edit acts before the user picks one, so it is
  // shown selected.
  if (m_model->rowCount() > 0) m_list->selectRow(0);
  m_list->setFocus();
}

void CMappingListDlg::onEdit() {
  QModelIndex current = m_list->currentIndex();
  if (!current.isValid()) return;
  int row = current.row();
  std::uint16_t code = m_model->code(row);
  MappingSlot editrecord = m_table.slots[code];
  CChangeMappingDlg dlg(editrecord, QChar(code), this);
  dlg.exec();
  m_table.slots[code] = editrecord;
  m_model->refreshrow(row);
}

void CMappingListDlg::accept() {
  std::string error = savetable(m_table, filepath(m_path));
  if (!error.empty()) {
    // The old file is untouched and the dialog stays, so nothing is lost.
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(texterrorcaption),
                    QString::fromUtf8(textwriteerror).arg(QDir::toNativeSeparators(m_path), QString::fromLocal8Bit(error)),
                    QMessageBox::Ok, this);
    box.exec();
    return;
  }
  QDialog::accept();
}
