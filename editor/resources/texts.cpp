#include "editor/resources/resources.h"

#include <algorithm>
#include <iterator>

namespace {

struct TextEntry {
  int id;
  const char *text;
};

// Sorted by number.  Prompt and tooltip are split at the line break.
constexpr TextEntry texttable[] = {
    {IDR_MAINFRAME, "Lexiform"},
    {IDS_APP_TITLE, "Lexiform"},
    {IDS_IDLEMESSAGE, "Bereit"},
    {ID_EDIT_CLEAR, "Löscht die Auswahl.\nLöschen"},
    {ID_EDIT_CLEAR_ALL, "Löscht alles.\nAlles löschen"},
    {ID_EDIT_COPY, "Kopiert die Auswahl in die Zwischenablage.\nKopieren"},
    {ID_EDIT_CUT, "Überträgt die Auswahl in die Zwischenablage.\nAusschneiden"},
    {ID_EDIT_FIND, "Sucht den angegebenen Text.\nSuchen"},
    {ID_EDIT_PASTE, "Fügt den Inhalt der Zwischenablage ein.\nEinfügen"},
    {ID_EDIT_REPEAT, "Wiederholt den letzten Vorgang.\nWiederholen"},
    {ID_EDIT_REPLACE, "Ersetzt den angegebenen Text.\nErsetzen"},
    {ID_EDIT_SELECT_ALL, "Markiert das gesamte Dokument.\nAlles auswählen"},
    {ID_EDIT_UNDO, "Macht den letzten Vorgang rückgängig.\nRückgängig"},
    {ID_EDIT_REDO, "Wiederholt den zuletzt rückgängig gemachten Vorgang.\nWiederherstellen"},
    {ID_WINDOW_SPLIT, "Teilt das aktive Fenster in Bereiche.\nTeilen"},
    {ID_APP_ABOUT, "Zeigt Programm-, Versions- und Copyrightinformationen an.\nInfo"},
    {ID_APP_EXIT, "Beendet die Anwendung und fordert zum Speichern der Dokumente auf.\nBeenden"},
    {ID_NEXT_PANE, "Wechselt zum nächsten Fensterbereich.\nNächster Bereich"},
    {ID_PREV_PANE, "Wechselt zum vorherigen Fensterbereich.\nVorheriger Bereich"},
    {ID_INDICATOR_EXT, "ER"},
    {ID_INDICATOR_CAPS, "UF"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "RF"},
    {ID_INDICATOR_OVR, "ÜB"},
    {ID_INDICATOR_REC, "MA"},
    {ID_VIEW_TOOLBAR, "Blendet die Symbolleiste ein oder aus.\nSymbolleiste"},
    {ID_VIEW_STATUS_BAR, "Blendet die Statusleiste ein oder aus.\nStatusleiste"},
    {61184, "Ändert die Fenstergröße."},
    {61185, "Ändert die Position des Fensters."},
    {61186, "Minimiert das Fenster."},
    {61187, "Maximiert das Fenster."},
    {61188, "Wechselt zum nächsten Dokumentfenster."},
    {61189, "Wechselt zum vorherigen Dokumentfenster."},
    {61190, "Schließt das aktive Fenster und fordert zum Speichern des Dokuments auf."},
    {61202, "Stellt die ursprüngliche Fenstergröße wieder her."},
    {61203, "Aktiviert die Taskliste."},
};

constexpr const char *filters[] = {"LXT files (*.lxt)", "All files (*.*)"};

}  // namespace

const char *const textguardcaption = "Error";
const char *const textguard = "You must select a file before changing the mapping";
const char *const texterrorcaption = "Error";
const char *const textreaderror = "The file %1 cannot be read: %2";
const char *const textwriteerror = "The file %1 cannot be written: %2\nThe file was left as it was.";
const char *const textentrycount = "%1 Einträge, %2 mit ?";
const char *const textentrycountone = "%1 Eintrag, %2 mit ?";
const char *const textunencodable = "Das Zeichen „%1“ (%2) gibt es in %3 nicht.";
const char *const texttoolong = "Der Text braucht in %1 %2 Bytes; ein Eintrag fasst höchstens %3.";
const char *const textnocode = "Bitte einen Code angeben: U+00E4, 228, 0xE4 oder das Zeichen selbst.";
const char *const textbadcode = "„%1“ ist kein Code von U+0000 bis U+FFFF.";
const char *const textcodeinuse = "Den Eintrag %1 gibt es schon; sein Text lässt sich mit „Edit“ ändern.";
const char *const textnocharacter =
    "%1 ist kein Zeichen, für das der Konverter einen Text sucht (U+0000 und U+D800 bis U+DFFF nicht).";
const char *const textnotext = "Bitte einen Text angeben.";
const char *const textzerobyte = "Der Text beginnt mit dem Byte 00 und gälte damit als leer.";
const char *const textdeletequestion = "Den Eintrag %1 löschen?";
const char *const textsavequestion = "Änderungen speichern?";
const char *const textconflict =
    "%1 der Einträge, die Sie geändert haben, wurden seit dem Öffnen auch in der Datei geändert (zuerst %2).\n"
    "Ihre Texte behalten? „Nein“ nimmt für diese Einträge die der Datei.";
const char *const textdiskchanged =
    "Die Datei %1 wurde geändert, während die Liste offen ist (%2 Einträge anders).\n"
    "Neu laden? Ihre eigenen Änderungen bleiben dabei erhalten; OK speichert ohnehin beides zusammen.";
const char *const textnotatable = "Die Datei %1 ist wohl keine Code-Punkt-Tabelle: %2\nTrotzdem öffnen?";
const char *const textothertable = "Sie trägt den Namen einer anderen Tabellendatei.";
const char *const textnotrecords = "Ihre Bytes ergeben keine Einträge aus Code und Text.";
const char *const textsaveover = "Die Datei %1 war beim Öffnen wohl keine Code-Punkt-Tabelle. Trotzdem darüber speichern?";
const char *const textincompletekept =
    "Der letzte Eintrag der Datei %1 ist unvollständig (%2 von 12 Bytes); OK speichert ihn mit Nullbytes aufgefüllt.";
const char *const textincompletedropped =
    "Der letzte Eintrag der Datei %1 ist unvollständig (%2 von 12 Bytes) und wird nicht gelesen; OK lässt ihn weg.";
const char *const textlistcaption = "Unicode-Mapping – %1";
const char *const textnewfile = "Unicode-Mapping – %1 (neue Datei)";

QString loadtext(int id) {
  auto it = std::lower_bound(std::begin(texttable), std::end(texttable), id,
                             [](const TextEntry &e, int n) { return e.id < n; });
  if (it == std::end(texttable) || it->id != id) return QString();
  return QString::fromUtf8(it->text);
}

QString commandprompt(int id) { return loadtext(id).section(QLatin1Char('\n'), 0, 0); }

QString commandtip(int id) { return loadtext(id).section(QLatin1Char('\n'), 1, 1); }

std::span<const char *const> filefilters() { return filters; }
