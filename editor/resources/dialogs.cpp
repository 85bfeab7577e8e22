#include "editor/resources/resources.h"

#include <cstdlib>

namespace {

constexpr ControlTemplate aboutcontrols[] = {
    {ControlKind::icon, IDC_ICON, nullptr, 11, 17, 21, 20, false},
    {ControlKind::text, IDC_STATIC, "Lexiform Version " LEXIFORM_VERSION, 40, 10, 119, 8, false},
    {ControlKind::defbutton, IDOK, "OK", 178, 7, 50, 16, false},
};

constexpr ControlTemplate dialogbarcontrols[] = {
    // The file and its counts, once one is selected.
    {ControlKind::text, IDC_FILEINFO, "", 12, 4, 300, 8, false},
};

constexpr ControlTemplate mappinglistcontrols[] = {
    {ControlKind::defbutton, IDOK, "OK", 320, 7, 50, 14, false},
    {ControlKind::button, IDCANCEL, "Cancel", 320, 24, 50, 14, false},
    {ControlKind::button, IDC_EDITBUTTON, "&Edit", 321, 54, 49, 16, false},
    {ControlKind::button, IDC_NEWBUTTON, "New...", 321, 74, 49, 16, false},
    {ControlKind::button, IDC_DELETEBUTTON, "Delete", 321, 94, 49, 16, false},
    {ControlKind::listview, IDC_MAPPINGLIST, nullptr, 17, 16, 290, 230, false},
    {ControlKind::text, IDC_ENCODINGLABEL, "Bytes as:", 17, 254, 40, 8, false},
    {ControlKind::combobox, IDC_ENCODING, nullptr, 59, 252, 80, 14, false},
    {ControlKind::checkbox, IDC_QUESTIONSONLY, "Only ? entries", 150, 253, 90, 12, false},
    {ControlKind::text, IDC_FINDLABEL, "Find:", 17, 274, 40, 8, false},
    {ControlKind::edit, IDC_FIND, nullptr, 59, 272, 80, 14, false},
    {ControlKind::text, IDC_ENTRYCOUNT, "", 150, 274, 157, 8, false},
};

// The buttons stay at the right edge, the list takes what the dialog gains,
// the rows under it stay at the bottom.
constexpr ControlLayout mappinglistlayout[] = {
    {IDOK, 100, 0, 0, 0},
    {IDCANCEL, 100, 0, 0, 0},
    {IDC_EDITBUTTON, 100, 0, 0, 0},
    {IDC_NEWBUTTON, 100, 0, 0, 0},
    {IDC_DELETEBUTTON, 100, 0, 0, 0},
    {IDC_MAPPINGLIST, 0, 0, 100, 100},
    {IDC_ENCODINGLABEL, 0, 100, 0, 0},
    {IDC_ENCODING, 0, 100, 0, 0},
    {IDC_QUESTIONSONLY, 0, 100, 0, 0},
    {IDC_FINDLABEL, 0, 100, 0, 0},
    {IDC_FIND, 0, 100, 0, 0},
    {IDC_ENTRYCOUNT, 0, 100, 100, 0},
};

constexpr ControlTemplate changemappingcontrols[] = {
    {ControlKind::defbutton, IDOK, "OK", 154, 7, 50, 14, false},
    {ControlKind::button, IDCANCEL, "Cancel", 154, 24, 50, 14, false},
    {ControlKind::text, IDC_CHARACTER, "Static", 16, 16, 29, 27, true},
    {ControlKind::edit, IDC_MAPPINGEDIT, nullptr, 56, 19, 80, 14, false},
    // The code, the bytes the entry holds and how they are read.
    {ControlKind::text, IDC_CHANGEINFO, "", 16, 48, 188, 8, false},
};

constexpr ControlTemplate newmappingcontrols[] = {
    {ControlKind::defbutton, IDOK, "OK", 154, 7, 50, 14, false},
    {ControlKind::button, IDCANCEL, "Cancel", 154, 24, 50, 14, false},
    {ControlKind::text, IDC_CHARACTER, "", 16, 16, 29, 27, true},
    {ControlKind::text, IDC_NEWCODELABEL, "Code:", 56, 9, 22, 8, false},
    {ControlKind::edit, IDC_NEWCODE, nullptr, 80, 7, 66, 14, false},
    {ControlKind::text, IDC_NEWTEXTLABEL, "Text:", 56, 27, 22, 8, false},
    {ControlKind::edit, IDC_NEWTEXT, nullptr, 80, 25, 66, 14, false},
    {ControlKind::text, IDC_NEWHINT, "U+00E4, 228, 0xE4 or the character", 56, 45, 148, 8, false},
};

constexpr DialogTemplate templates[] = {
    {IDD_ABOUTBOX, "About Lexiform", 235, 55, "MS Shell Dlg", 8, true, aboutcontrols, {}, 0, 0},
    {IDD_DIALOGBAR, nullptr, 330, 16, "MS Shell Dlg", 8, false, dialogbarcontrols, {}, 0, 0},
    // Taller than the list needs by the two rows under it.  The minimum
    // fits a 1280 by 720 screen at a scale factor of 2.
    {IDD_MAPPINGLIST, "Unicode Mapping", 377, 294, "MS Shell Dlg", 8, false, mappinglistcontrols, mappinglistlayout,
     330, 160},
    {IDD_CHANGEMAPPING, "Change Mapping", 211, 62, "MS Shell Dlg", 8, false, changemappingcontrols, {}, 0, 0},
    {IDD_NEWMAPPING, "New Entry", 211, 62, "MS Shell Dlg", 8, false, newmappingcontrols, {}, 0, 0},
};

}  // namespace

const DialogTemplate &dialogtemplate(int id) {
  for (const DialogTemplate &t : templates)
    if (t.id == id) return t;
  std::abort();  // a number that has no template is a programming error
}
