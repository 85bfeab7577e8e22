// "Change Mapping": the text of one code point, with its character shown large.
#pragma once

#include "editor/mapping.h"
#include "editor/textencoding.h"

#include <QDialog>

class QFont;
class QLabel;
class QLineEdit;

// The font in which a dialog shows the character of a code, large.
QFont characterfont();

class CChangeMappingDlg : public QDialog {
  Q_OBJECT
public:
  // editrecord is changed only by OK; the text is shown and read in encoding.
  CChangeMappingDlg(MappingSlot &editrecord, QChar editchar, TextEncoding encoding, QWidget *parent = nullptr);

  void accept() override;

private:
  MappingSlot &m_editrecord;
  TextEncoding m_encoding;
  QLineEdit *m_mapping;
  QLabel *m_character;
};
