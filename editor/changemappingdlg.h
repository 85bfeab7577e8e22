// "Change Mapping": the text of one code point, with its character shown large.
#pragma once

#include "editor/mapping.h"

#include <QDialog>

class QLabel;
class QLineEdit;

class CChangeMappingDlg : public QDialog {
  Q_OBJECT
public:
  // editrecord is changed only by OK.
  CChangeMappingDlg(MappingSlot &editrecord, QChar editchar, QWidget *parent = nullptr);

  void accept() override;

private:
  MappingSlot &m_editrecord;
  QLineEdit *m_mapping;
  QLabel *m_character;
};
