// What the editor's windows are made of: the text table, the menu, the
// accelerators, the toolbar, the images and the dialog templates.  The
// windows build themselves from these tables; nothing here depends on a
// window existing.
#pragma once

#include "editor/resources/resource.h"

#include <span>

#include <QString>
#include <QtCore/qnamespace.h>

class QIcon;
class QPixmap;

// The text of a number, empty when the table has none.  For a command the
// text is the status-bar prompt, a line break and the tooltip.
QString loadtext(int id);
QString commandprompt(int id);
QString commandtip(int id);

// Messages that have no number: the guard of the mapping command and the
// two file errors (%1 the file, %2 the system's reason).
extern const char *const textguardcaption;
extern const char *const textguard;
extern const char *const texterrorcaption;
extern const char *const textreaderror;
extern const char *const textwriteerror;

// The file dialog's filter, one entry per file type.
std::span<const char *const> filefilters();

enum class MenuKind { popup, item, separator };

// The menu bar in order: a popup starts a menu, its items follow it.  A text
// with a shortcut label holds it after a tab.
struct MenuEntry {
  MenuKind kind;
  const char *text;
  int command;
};
std::span<const MenuEntry> mainmenu();

struct Accelerator {
  QKeyCombination key;
  int command;
};
std::span<const Accelerator> accelerators();

// The toolbar's buttons in order; 0 stands for a separator.
std::span<const int> toolbarbuttons();
QPixmap toolbarimage(int command);  // 16 by 15
QPixmap appiconimage();             // 32 by 32
QIcon appicon();

enum class ControlKind { defbutton, button, text, icon, edit, listview };

// Places and sizes are in dialog units: a quarter of the font's average
// character width across, an eighth of its height down.
struct ControlTemplate {
  ControlKind kind;
  int id;
  const char *text;
  int x, y, w, h;
  bool sunken;  // a static edge
};

struct DialogTemplate {
  int id;
  const char *caption;  // nullptr for a child form
  int w, h;
  const char *font;
  int points;
  bool sysmenu;
  std::span<const ControlTemplate> controls;
};
const DialogTemplate &dialogtemplate(int id);
