// "Neuer Eintrag": a code point that has no entry yet, with its text.
#pragma once

#include "editor/mapping.h"
#include "editor/textencoding.h"

#include <QDialog>

class QLabel;
class QLineEdit;

class CNewMappingDlg : public QDialog {
  Q_OBJECT
public:
  // OK checks the entry against table and, when it may be added, leaves it
  // in code() and slot(); the table itself is the caller's to change.
  CNewMappingDlg(const MappingTable &table, TextEncoding encoding, QWidget *parent = nullptr);

  std::uint16_t code() const { return m_code; }
  const MappingSlot &slot() const { return m_slot; }

  void accept() override;

private:
  void showcharacter();

  const MappingTable &m_table;
  TextEncoding m_encoding;
  QLineEdit *m_codeedit;
  QLineEdit *m_textedit;
  QLabel *m_character;
  std::uint16_t m_code = 0;
  MappingSlot m_slot{};
};
