#include "editor/changemappingdlg.h"

#include "editor/form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The edit box takes as many units as the text buffer behind it holds.
constexpr int editboxunits = 15;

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

}  // namespace

CChangeMappingDlg::CChangeMappingDlg(MappingSlot &editrecord, QChar editchar, QWidget *parent)
    : QDialog(parent), m_editrecord(editrecord) {
  buildform(this, dialogtemplate(IDD_CHANGEMAPPING));
  m_mapping = static_cast<QLineEdit *>(findcontrol(this, IDC_MAPPINGEDIT));
  m_character = static_cast<QLabel *>(findcontrol(this, IDC_CHARACTER));
  connect(static_cast<QPushButton *>(findcontrol(this, IDOK)), &QPushButton::clicked, this, &QDialog::accept);
  connect(static_cast<QPushButton *>(findcontrol(this, IDCANCEL)), &QPushButton::clicked, this, &QDialog::reject);

  m_mapping->setMaxLength(editboxunits);
  m_mapping->setText(mappingcell(m_editrecord));
  m_character->setText(QString(editchar));
  m_character->setFont(characterfont());
  m_character->setAlignment(Qt::AlignCenter);
  m_mapping->setFocus();
}

void CChangeMappingDlg::accept() {
  m_editrecord = accepttext(m_mapping->text());
  QDialog::accept();
}
