/*
 * Shows the template's About form as a dialog whose OK button accepts it.
 */
#include "editor/infodlg.h"

#include "editor/form.h"

#include <QPushButton>

CInfoDlg::CInfoDlg(QWidget *parent) : QDialog(parent) {
  buildform(this, dialogtemplate(IDD_ABOUTBOX));
  connect(static_cast<QPushButton *>(findcontrol(this, IDOK)), &QPushButton::clicked, this, &QDialog::accept);
}
