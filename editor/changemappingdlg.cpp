/*
 * Edits one mapping slot as text. The constructor fills the form from the slot, decoded in the
 * given encoding, and accept turns the typed text back into a slot. The slot is held by reference,
 * so it must outlive the dialog.
 */
#include "editor/changemappingdlg.h"

#include "editor/form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// "MS Mincho" is rarely installed outside Windows; these Japanese fonts
// show the same characters in the same style.
QFont characterfont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Mincho"), QStringLiteral("IPAexMincho"), QStringLiteral("IPAMincho"),
                    QStringLiteral("Noto Serif CJK JP")});
  font.setStyleHint(QFont::Serif);
  font.setPointSize(30);
  return font;
}

CChangeMappingDlg::CChangeMappingDlg(MappingSlot &editrecord, QChar editchar, TextEncoding encoding,
                                     QWidget *parent)
    : QDialog(parent), m_editrecord(editrecord), m_encoding(encoding) {
  buildform(this, dialogtemplate(IDD_CHANGEMAPPING));
  m_mapping = static_cast<QLineEdit *>(findcontrol(this, IDC_MAPPINGEDIT));
  m_character = static_cast<QLabel *>(findcontrol(this, IDC_CHARACTER));
  // The slot named is QDialog's, but accept is virtual, so a click runs the override below with
  // its check.
  connect(static_cast<QPushButton *>(findcontrol(this, IDOK)), &QPushButton::clicked, this, &QDialog::accept);
  connect(static_cast<QPushButton *>(findcontrol(this, IDCANCEL)), &QPushButton::clicked, this, &QDialog::reject);

  m_mapping->setMaxLength(editboxunits(encoding));
  m_mapping->setText(decodeslot(m_editrecord, encoding));
  m_character->setText(QString(editchar));
  m_character->setFont(characterfont());
  m_character->setAlignment(Qt::AlignCenter);
  QString info = codepointname(editchar.unicode());
  // A slot without bytes adds no group, so the line is then just the code point's name and the
  // encoding.
  if (QString bytes = bytegroups(m_editrecord); !bytes.isEmpty()) info += QStringLiteral(" · ") + bytes;
  static_cast<QLabel *>(findcontrol(this, IDC_CHANGEINFO))->setText(info + QStringLiteral(" · ") + encodingname(encoding));
  m_mapping->setFocus();
}

void CChangeMappingDlg::accept() {
  EncodedText encoded = acceptedit(m_editrecord, m_mapping->text(), m_encoding);
  if (encoded.refusal != Refusal::none) {
    // The dialog stays, with the text as typed, to be mended.
    showmessage(this, refusaltext(encoded, m_encoding));
    m_mapping->setFocus();
    return;
  }
  // Stored before the base call ends the dialog, so a caller that gets Accepted finds the new slot
  // in place.
  m_editrecord = encoded.slot;
  QDialog::accept();
}
