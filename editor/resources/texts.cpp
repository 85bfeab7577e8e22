/*
 * Holds the editor's English texts and hands them out in the language of the user interface.
 * loadtext finds numbered texts in a sorted table, and commandprompt and commandtip cut its
 * translated result at the line break. The named constants stay English until a caller passes them
 * to uitext and fills in their placeholders. Translators are asked at each fetch, so a string
 * fetched before chooselanguage runs keeps its old language.
 */
#include "editor/resources/resources.h"

#include <algorithm>
#include <iterator>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The English text is also the key of its translation: reword it here alone and the German
// catalogue no longer matches, so the English shows.
struct TextEntry {
  int id;
  const char *text;
};

// Sorted by number.  Prompt and tooltip are split at the line break.
constexpr TextEntry texttable[] = {
    {IDR_MAINFRAME, "Lexiform"},
    {IDS_APP_TITLE, "Lexiform"},
    {IDS_IDLEMESSAGE, "Ready"},
    {ID_EDIT_CLEAR, "Erase the selection\nErase"},
    {ID_EDIT_CLEAR_ALL, "Erase everything\nErase All"},
    {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
    {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
    {ID_EDIT_FIND, "Find the specified text\nFind"},
    {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
    {ID_EDIT_REPEAT, "Repeat the last action\nRepeat"},
    {ID_EDIT_REPLACE, "Replace specific text with different text\nReplace"},
    {ID_EDIT_SELECT_ALL, "Select the entire document\nSelect All"},
    {ID_EDIT_UNDO, "Undo the last action\nUndo"},
    {ID_EDIT_REDO, "Redo the previously undone action\nRedo"},
    {ID_WINDOW_SPLIT, "Split the active window into panes\nSplit"},
    {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
    {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
    {ID_NEXT_PANE, "Switch to the next window pane\nNext Pane"},
    {ID_PREV_PANE, "Switch back to the previous window pane\nPrevious Pane"},
    {ID_INDICATOR_EXT, "EXT"},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "SCRL"},
    {ID_INDICATOR_OVR, "OVR"},
    {ID_INDICATOR_REC, "REC"},
    {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle Status Bar"},
    {61184, "Change the window size"},
    {61185, "Change the window position"},
    {61186, "Reduce the window to an icon"},
    {61187, "Enlarge the window to full size"},
    {61188, "Switch to the next document window"},
    {61189, "Switch to the previous document window"},
    {61190, "Close the active window and prompts to save the documents"},
    {61202, "Restore the window to normal size"},
    {61203, "Activate Task List"},
};

constexpr const char *filters[] = {"LXT files (*.lxt)", "All files (*.*)"};

}  // namespace

const char *const textguardcaption = "Error";
const char *const textguard = "You must select a file before changing the mapping";
const char *const texterrorcaption = "Error";
const char *const textreaderror = "The file %1 cannot be read: %2";
const char *const textwriteerror = "The file %1 cannot be written: %2\nThe file was left as it was.";
const char *const textentrycount = "%1 entries, %2 with ?";
// counttext takes this form for exactly one entry; zero goes with the plural, "0 entries, 0 with
// ?".
const char *const textentrycountone = "%1 entry, %2 with ?";
const char *const textunencodable = "The character “%1” (%2) does not exist in %3.";
// QString::arg fills placeholders by number, not by position, so a translation may reorder them.
// refusaltext gives the encoding's name, the bytes needed and the limit, in that order: 12 bytes
// in UTF-8 read "The text needs 12 bytes in UTF-8; ...".
const char *const texttoolong = "The text needs %2 bytes in %1; an entry holds at most %3.";
// Shown for an empty input or several blanks; parsecode takes a single blank as the character
// U+0020.
const char *const textnocode = "Please give a code: U+00E4, 228, 0xE4 or the character itself.";
const char *const textbadcode = "“%1” is no code from U+0000 to U+FFFF.";
const char *const textcodeinuse = "The entry %1 exists already; its text can be changed with “Edit”.";
const char *const textnocharacter =
    "%1 is no character the converter looks up a text for (U+0000 and U+D800 to U+DFFF are not).";
const char *const textnotext = "Please give a text.";
const char *const textzerobyte = "The text begins with the byte 00 and would count as empty.";
const char *const textdeletequestion = "Delete the entry %1?";
const char *const textsavequestion = "Save the changes?";
const char *const textconflict =
    "%1 of the entries you changed were changed in the file too since it was opened (the first: %2).\n"
    "Keep your texts? “No” takes the file’s for these entries.";
const char *const textdiskchanged =
    "The file %1 was changed while the list is open (%2 entries differ).\n"
    "Reload it? Your own changes stay; OK saves both together anyway.";
const char *const textnotatable = "The file %1 is probably no code-point table: %2\nOpen it all the same?";
const char *const textothertable = "It has the name of another table file.";
const char *const textnotrecords = "Its bytes make no entries of code and text.";
const char *const textsaveover = "The file %1 was probably no code-point table when it was opened. Save over it all the same?";
const char *const textincompletekept =
    "The last entry of the file %1 is incomplete (%2 of 12 bytes); OK saves it filled up with zero bytes.";
const char *const textincompletedropped =
    "The last entry of the file %1 is incomplete (%2 of 12 bytes) and is not read; OK leaves it out.";
const char *const textlistcaption = "Unicode Mapping – %1";
const char *const textnewfile = "Unicode Mapping – %1 (new file)";
const char *const textnewfileinfo = " (new file)";
const char *const textentryname = "%1 (%2 “%3”)";

QString uitext(const char *text) { return QCoreApplication::translate("Lexiform", text); }

QString menutext(const char *text) { return QCoreApplication::translate("Menu", text); }

void chooselanguage(const QLocale &locale) {
  // Made on the first call and reused by later ones. The application object is their parent and
  // deletes them, so it must exist before that call and there can be only one in a process.
  static QTranslator *own = nullptr, *qt = nullptr;
  if (!own) {
    own = new QTranslator(QCoreApplication::instance());
    qt = new QTranslator(QCoreApplication::instance());
  }
  // Both go first, so that a second call neither installs a translator twice nor leaves German in
  // place after a change to another language.
  QCoreApplication::removeTranslator(own);
  QCoreApplication::removeTranslator(qt);
  // Compares the language alone, so de_AT and de_CH get German too; with any other language the
  // English source texts show.
  if (locale.language() != QLocale::German) return;
  // The program's own translation is built into it; Qt's (file dialog,
  // message box buttons) is used wherever it is installed.
  if (own->load(QStringLiteral(":/translations/lexiform-editor_de.qm"))) QCoreApplication::installTranslator(own);
  if (qt->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
}

QString loadtext(int id) {
  // lower_bound gives the first entry whose number is not below id, which need not be id itself:
  // 61191 lands on 61202, and the check after it turns that into an empty string. An entry out of
  // order could be missed.
  auto it = std::lower_bound(std::begin(texttable), std::end(texttable), id,
                             [](const TextEntry &e, int n) { return e.id < n; });
  if (it == std::end(texttable) || it->id != id) return QString();
  return uitext(it->text);
}

QString commandprompt(int id) { return loadtext(id).section(QLatin1Char('\n'), 0, 0); }

// A text without a line break, such as that of 61184, is all prompt and gives an empty tip. A
// translation must keep the break, or its tip is lost.
QString commandtip(int id) { return loadtext(id).section(QLatin1Char('\n'), 1, 1); }

// The span points into a constant array that lasts as long as the program; the filters come back
// in English, not passed through uitext.
std::span<const char *const> filefilters() { return filters; }
