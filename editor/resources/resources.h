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

// A text of these tables in the user's language.  The tables hold the
// English texts; the translation chosen at start (chooselanguage) gives the
// German ones.  The menu's texts are apart, since "&Edit" is a menu there
// and a button elsewhere.
QString uitext(const char *text);
QString menutext(const char *text);

// Installs the translation of the locale's language (German, or none: the
// English of the tables), Qt's own texts included.
class QLocale;
void chooselanguage(const QLocale &locale);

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

// The list dialog's own texts: the row count (%1 entries, %2 of them "?"),
// the refusals of a text (%1 the character, %2 its code, %3 the encoding;
// %1 the encoding, %2 the bytes needed, %3 the most there may be), the
// refusals of a new entry (%1 what was typed, or the entry) and the question
// before a row is removed (%1 the entry).  Their message boxes carry the
// application title.
extern const char *const textentrycount;
extern const char *const textentrycountone;
extern const char *const textunencodable;
extern const char *const texttoolong;
extern const char *const textnocode;
extern const char *const textbadcode;
extern const char *const textcodeinuse;
extern const char *const textnocharacter;
extern const char *const textnotext;
extern const char *const textzerobyte;
extern const char *const textdeletequestion;

// Keeping what the user typed and what a run added: the question before
// changes go, the conflicts of a save (%1 how many, %2 the first entry),
// the file changed on disk (%1 the file, %2 how many entries differ), the
// checks of a file before it is opened (%1 the file; the reasons), before it
// is saved over (%1 the file), its incomplete last record (%1 the file, %2
// its bytes) and the list's caption for a file (%1 its name) and a new one.
extern const char *const textsavequestion;
extern const char *const textconflict;
extern const char *const textdiskchanged;
extern const char *const textnotatable;
extern const char *const textothertable;
extern const char *const textnotrecords;
extern const char *const textsaveover;
extern const char *const textincompletekept;
extern const char *const textincompletedropped;
extern const char *const textlistcaption;
extern const char *const textnewfile;
extern const char *const textnewfileinfo;
extern const char *const textentryname;  // %1 the code, %2 U+..., %3 the character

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

enum class ControlKind { defbutton, button, text, icon, edit, listview, checkbox, combobox };

// Places and sizes are in dialog units: a quarter of the font's average
// character width across, an eighth of its height down.
struct ControlTemplate {
  ControlKind kind;
  int id;
  const char *text;
  int x, y, w, h;
  bool sunken;  // a static edge
};

// How a control follows when its dialog is resized: the share, in percent,
// of the change in the dialog's width and height by which it moves and by
// which it grows.
struct ControlLayout {
  int id;
  int movex, movey, sizex, sizey;
};

struct DialogTemplate {
  int id;
  const char *caption;  // nullptr for a child form
  int w, h;
  const char *font;
  int points;
  bool sysmenu;
  std::span<const ControlTemplate> controls;
  // A dialog with a layout can be resized down to its minimum size; one
  // without keeps its size.
  std::span<const ControlLayout> layout;
  int minw, minh;
};
const DialogTemplate &dialogtemplate(int id);
