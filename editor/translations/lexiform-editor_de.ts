<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>Lexiform</name>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Erase the selection
Erase</source>
        <translation>Löscht die Auswahl.
Löschen</translation>
    </message>
    <message>
        <source>Erase everything
Erase All</source>
        <translation>Löscht alles.
Alles löschen</translation>
    </message>
    <message>
        <source>Copy the selection and put it on the Clipboard
Copy</source>
        <translation>Kopiert die Auswahl in die Zwischenablage.
Kopieren</translation>
    </message>
    <message>
        <source>Cut the selection and put it on the Clipboard
Cut</source>
        <translation>Überträgt die Auswahl in die Zwischenablage.
Ausschneiden</translation>
    </message>
    <message>
        <source>Find the specified text
Find</source>
        <translation>Sucht den angegebenen Text.
Suchen</translation>
    </message>
    <message>
        <source>Insert Clipboard contents
Paste</source>
        <translation>Fügt den Inhalt der Zwischenablage ein.
Einfügen</translation>
    </message>
    <message>
        <source>Repeat the last action
Repeat</source>
        <translation>Wiederholt den letzten Vorgang.
Wiederholen</translation>
    </message>
    <message>
        <source>Replace specific text with different text
Replace</source>
        <translation>Ersetzt den angegebenen Text.
Ersetzen</translation>
    </message>
    <message>
        <source>Select the entire document
Select All</source>
        <translation>Markiert das gesamte Dokument.
Alles auswählen</translation>
    </message>
    <message>
        <source>Undo the last action
Undo</source>
        <translation>Macht den letzten Vorgang rückgängig.
Rückgängig</translation>
    </message>
    <message>
        <source>Redo the previously undone action
Redo</source>
        <translation>Wiederholt den zuletzt rückgängig gemachten Vorgang.
Wiederherstellen</translation>
    </message>
    <message>
        <source>Split the active window into panes
Split</source>
        <translation>Teilt das aktive Fenster in Bereiche.
Teilen</translation>
    </message>
    <message>
        <source>Display program information, version number and copyright
About</source>
        <translation>Zeigt Programm-, Versions- und Copyrightinformationen an.
Info</translation>
    </message>
    <message>
        <source>Quit the application; prompts to save documents
Exit</source>
        <translation>Beendet die Anwendung und fordert zum Speichern der Dokumente auf.
Beenden</translation>
    </message>
    <message>
        <source>Switch to the next window pane
Next Pane</source>
        <translation>Wechselt zum nächsten Fensterbereich.
Nächster Bereich</translation>
    </message>
    <message>
        <source>Switch back to the previous window pane
Previous Pane</source>
        <translation>Wechselt zum vorherigen Fensterbereich.
Vorheriger Bereich</translation>
    </message>
    <message>
        <source>EXT</source>
        <translation>ER</translation>
    </message>
    <message>
        <source>CAP</source>
        <translation>UF</translation>
    </message>
    <message>
        <source>SCRL</source>
        <translation>RF</translation>
    </message>
    <message>
        <source>OVR</source>
        <translation>ÜB</translation>
    </message>
    <message>
        <source>REC</source>
        <translation>MA</translation>
    </message>
    <message>
        <source>Show or hide the toolbar
Toggle ToolBar</source>
        <translation>Blendet die Symbolleiste ein oder aus.
Symbolleiste</translation>
    </message>
    <message>
        <source>Show or hide the status bar
Toggle Status Bar</source>
        <translation>Blendet die Statusleiste ein oder aus.
Statusleiste</translation>
    </message>
    <message>
        <source>Change the window size</source>
        <translation>Ändert die Fenstergröße.</translation>
    </message>
    <message>
        <source>Change the window position</source>
        <translation>Ändert die Position des Fensters.</translation>
    </message>
    <message>
        <source>Reduce the window to an icon</source>
        <translation>Minimiert das Fenster.</translation>
    </message>
    <message>
        <source>Enlarge the window to full size</source>
        <translation>Maximiert das Fenster.</translation>
    </message>
    <message>
        <source>Switch to the next document window</source>
        <translation>Wechselt zum nächsten Dokumentfenster.</translation>
    </message>
    <message>
        <source>Switch to the previous document window</source>
        <translation>Wechselt zum vorherigen Dokumentfenster.</translation>
    </message>
    <message>
        <source>Close the active window and prompts to save the documents</source>
        <translation>Schließt das aktive Fenster und fordert zum Speichern des Dokuments auf.</translation>
    </message>
    <message>
        <source>Restore the window to normal size</source>
        <translation>Stellt die ursprüngliche Fenstergröße wieder her.</translation>
    </message>
    <message>
        <source>Activate Task List</source>
        <translation>Aktiviert die Taskliste.</translation>
    </message>
    <message>
        <source>%1 entries, %2 with ?</source>
        <translation>%1 Einträge, %2 mit ?</translation>
    </message>
    <message>
        <source>%1 entry, %2 with ?</source>
        <translation>%1 Eintrag, %2 mit ?</translation>
    </message>
    <message>
        <source>The character “%1” (%2) does not exist in %3.</source>
        <translation>Das Zeichen „%1“ (%2) gibt es in %3 nicht.</translation>
    </message>
    <message>
        <source>The text needs %2 bytes in %1; an entry holds at most %3.</source>
        <translation>Der Text braucht in %1 %2 Bytes; ein Eintrag fasst höchstens %3.</translation>
    </message>
    <message>
        <source>Please give a code: U+00E4, 228, 0xE4 or the character itself.</source>
        <translation>Bitte einen Code angeben: U+00E4, 228, 0xE4 oder das Zeichen selbst.</translation>
    </message>
    <message>
        <source>“%1” is no code from U+0000 to U+FFFF.</source>
        <translation>„%1“ ist kein Code von U+0000 bis U+FFFF.</translation>
    </message>
    <message>
        <source>The entry %1 exists already; its text can be changed with “Edit”.</source>
        <translation>Den Eintrag %1 gibt es schon; sein Text lässt sich mit „Ändern“ ändern.</translation>
    </message>
    <message>
        <source>%1 is no character the converter looks up a text for (U+0000 and U+D800 to U+DFFF are not).</source>
        <translation>%1 ist kein Zeichen, für das der Konverter einen Text sucht (U+0000 und U+D800 bis U+DFFF nicht).</translation>
    </message>
    <message>
        <source>Please give a text.</source>
        <translation>Bitte einen Text angeben.</translation>
    </message>
    <message>
        <source>The text begins with the byte 00 and would count as empty.</source>
        <translation>Der Text beginnt mit dem Byte 00 und gälte damit als leer.</translation>
    </message>
    <message>
        <source>Delete the entry %1?</source>
        <translation>Den Eintrag %1 löschen?</translation>
    </message>
    <message>
        <source>Save the changes?</source>
        <translation>Änderungen speichern?</translation>
    </message>
    <message>
        <source>The file %1 is probably no code-point table: %2
Open it all the same?</source>
        <translation>Die Datei %1 ist wohl keine Code-Punkt-Tabelle: %2
Trotzdem öffnen?</translation>
    </message>
    <message>
        <source>It has the name of another table file.</source>
        <translation>Sie trägt den Namen einer anderen Tabellendatei.</translation>
    </message>
    <message>
        <source>Its bytes make no entries of code and text.</source>
        <translation>Ihre Bytes ergeben keine Einträge aus Code und Text.</translation>
    </message>
    <message>
        <source>The file %1 was probably no code-point table when it was opened. Save over it all the same?</source>
        <translation>Die Datei %1 war beim Öffnen wohl keine Code-Punkt-Tabelle. Trotzdem darüber speichern?</translation>
    </message>
    <message>
        <source>The last entry of the file %1 is incomplete (%2 of 12 bytes); OK saves it filled up with zero bytes.</source>
        <translation>Der letzte Eintrag der Datei %1 ist unvollständig (%2 von 12 Bytes); OK speichert ihn mit Nullbytes aufgefüllt.</translation>
    </message>
    <message>
        <source>The last entry of the file %1 is incomplete (%2 of 12 bytes) and is not read; OK leaves it out.</source>
        <translation>Der letzte Eintrag der Datei %1 ist unvollständig (%2 von 12 Bytes) und wird nicht gelesen; OK lässt ihn weg.</translation>
    </message>
    <message>
        <source>Unicode Mapping – %1</source>
        <translation>Unicode-Mapping – %1</translation>
    </message>
    <message>
        <source>Unicode Mapping – %1 (new file)</source>
        <translation>Unicode-Mapping – %1 (neue Datei)</translation>
    </message>
    <message>
        <source>About Lexiform</source>
        <translation>Info über Lexiform</translation>
    </message>
    <message>
        <source>New...</source>
        <translation>Neu...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Unicode Mapping</source>
        <translation>Unicode-Mapping</translation>
    </message>
    <message>
        <source>Bytes as:</source>
        <translation>Bytes als:</translation>
    </message>
    <message>
        <source>Only ? entries</source>
        <translation>Nur ?-Einträge</translation>
    </message>
    <message>
        <source>Find:</source>
        <translation>Suchen:</translation>
    </message>
    <message>
        <source>New Entry</source>
        <translation>Neuer Eintrag</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>U+00E4, 228, 0xE4 or the character</source>
        <translation>U+00E4, 228, 0xE4 oder das Zeichen</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Ändern</translation>
    </message>
    <message>
        <source>Change Mapping</source>
        <translation>Mapping ändern</translation>
    </message>
    <message>
        <source>LXT files (*.lxt)</source>
        <translation>LXT-Dateien (*.lxt)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>You must select a file before changing the mapping</source>
        <translation>Bitte zuerst eine Datei wählen, dann das Mapping ändern</translation>
    </message>
    <message>
        <source>The file %1 cannot be read: %2</source>
        <translation>Die Datei %1 lässt sich nicht lesen: %2</translation>
    </message>
    <message>
        <source>The file %1 cannot be written: %2
The file was left as it was.</source>
        <translation>Die Datei %1 lässt sich nicht schreiben: %2
Die Datei blieb, wie sie war.</translation>
    </message>
    <message>
        <source> (new file)</source>
        <translation> (neue Datei)</translation>
    </message>
    <message>
        <source>%1 (%2 “%3”)</source>
        <translation>%1 (%2 „%3“)</translation>
    </message>
    <message>
        <source>Unicode</source>
        <translation>Unicode</translation>
    </message>
    <message>
        <source>%1 of the entries you changed were changed in the file too since it was opened (the first: %2).
Keep your texts? “No” takes the file’s for these entries.</source>
        <translation>%1 der Einträge, die Sie geändert haben, wurden seit dem Öffnen auch in der Datei geändert (zuerst %2).
Ihre Texte behalten? „Nein“ nimmt für diese Einträge die der Datei.</translation>
    </message>
    <message>
        <source>The file %1 was changed while the list is open (%2 entries differ).
Reload it? Your own changes stay; OK saves both together anyway.</source>
        <translation>Die Datei %1 wurde geändert, während die Liste offen ist (%2 Einträge anders).
Neu laden? Ihre eigenen Änderungen bleiben dabei erhalten; OK speichert ohnehin beides zusammen.</translation>
    </message>
</context>
<context>
    <name>Menu</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Edit Unicodes</source>
        <translation>Unicodes &amp;editieren</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Undo	Ctrl+Z</source>
        <translation>&amp;Rückgängig	Strg+Z</translation>
    </message>
    <message>
        <source>Cu&amp;t	Ctrl+X</source>
        <translation>&amp;Ausschneiden	Strg+X</translation>
    </message>
    <message>
        <source>&amp;Copy	Ctrl+C</source>
        <translation>&amp;Kopieren	Strg+C</translation>
    </message>
    <message>
        <source>&amp;Paste	Ctrl+V</source>
        <translation>&amp;Einfügen	Strg+V</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Toolbar</source>
        <translation>&amp;Symbolleiste</translation>
    </message>
    <message>
        <source>&amp;Status Bar</source>
        <translation>Status&amp;leiste</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About Lexiform...</source>
        <translation>&amp;Info über Lexiform...</translation>
    </message>
    <message>
        <source>&amp;Select File</source>
        <translation>Datei &amp;wählen...</translation>
    </message>
</context>
</TS>
