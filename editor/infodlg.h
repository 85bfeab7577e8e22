// The About box.
#pragma once

#include <QDialog>

class CInfoDlg : public QDialog {
  Q_OBJECT
public:
  explicit CInfoDlg(QWidget *parent = nullptr);
};
