/*
 * Asks for a code and a text and closes with OK only once checknewentry has no refusal. Until then
 * the dialog stays open with what was typed, and m_code and m_slot keep their initial values. The
 * table is read, never changed, and must outlive the dialog.
 */
#include "editor/newmappingdlg.h"

#include "editor/changemappingdlg.h"
#include "editor/form.h"
#include "editor/tableedit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CNewMappingDlg::CNewMappingDlg(const MappingTable &table, TextEncoding encoding, QWidget *parent)
    : QDialog(parent), m_table(table), m_encoding(encoding) {
  buildform(this, dialogtemplate(IDD_NEWMAPPING));
  m_codeedit = static_cast<QLineEdit *>(findcontrol(this, IDC_NEWCODE));
  m_textedit = static_cast<QLineEdit *>(findcontrol(this, IDC_NEWTEXT));
  m_character = static_cast<QLabel *>(findcontrol(this, IDC_CHARACTER));
  // accept is virtual, so the click runs the override below with its checks, although the base
  // class is named here.
  connect(static_cast<QPushButton *>(findcontrol(this, IDOK)), &QPushButton::clicked, this, &QDialog::accept);
  connect(static_cast<QPushButton *>(findcontrol(this, IDCANCEL)), &QPushButton::clicked, this, &QDialog::reject);
  connect(m_codeedit, &QLineEdit::textChanged, this, &CNewMappingDlg::showcharacter);

  m_textedit->setMaxLength(editboxunits(encoding));
  m_character->setFont(characterfont());
  m_character->setAlignment(Qt::AlignCenter);
  m_codeedit->setFocus();
}

// The character of the code as typed so far, so a mistyped number shows.
void CNewMappingDlg::showcharacter() {
  std::optional<std::uint16_t> code = parsecode(m_codeedit->text());
  m_character->setText(code ? QString(QChar(*code)) : QString());
}

void CNewMappingDlg::accept() {
  NewEntry entry = checknewentry(m_table, m_codeedit->text(), m_textedit->text(), m_encoding);
  if (!entry.refusal.isEmpty()) {
    showmessage(this, entry.refusal);
    // Back to the field that was refused.
    QLineEdit *refused = m_textedit;
    std::optional<std::uint16_t> code = parsecode(m_codeedit->text());
    // The order matters: the code must have parsed before it is dereferenced or used as a slot
    // index. Typing 0, a surrogate such as 0xD800 or a code in use leads back to the code field;
    // with a free, valid code the text is at fault.
    if (!code || *code == 0 || (*code >= 0xD800 && *code <= 0xDFFF) || slotinuse(m_table.slots[*code])) refused = m_codeedit;
    refused->setFocus();
    refused->selectAll();
    return;
  }
  m_code = entry.code;
  m_slot = entry.slot;
  QDialog::accept();
}
