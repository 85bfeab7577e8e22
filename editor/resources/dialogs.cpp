#include "editor/resources/resources.h"

#include <cstdlib>

namespace {

constexpr ControlTemplate aboutcontrols[] = {
    {ControlKind::icon, IDC_ICON, nullptr, 11, 17, 21, 20, false},
    {ControlKind::text, IDC_STATIC, "Lexiform Version 1.0", 40, 10, 119, 8, false},
    {ControlKind::defbutton, IDOK, "OK", 178, 7, 50, 16, false},
};

constexpr ControlTemplate dialogbarcontrols[] = {
    {ControlKind::text, IDC_STATIC, "TODO: Layout der Dialogleiste ", 12, 4, 300, 8, false},
};

constexpr ControlTemplate mappinglistcontrols[] = {
    {ControlKind::defbutton, IDOK, "OK", 320, 7, 50, 14, false},
    {ControlKind::button, IDCANCEL, "Cancel", 320, 24, 50, 14, false},
    {ControlKind::button, IDC_EDITBUTTON, "&Edit", 321, 54, 49, 16, false},
    {ControlKind::listview, IDC_MAPPINGLIST, nullptr, 17, 16, 290, 230, false},
};

constexpr ControlTemplate changemappingcontrols[] = {
    {ControlKind::defbutton, IDOK, "OK", 154, 7, 50, 14, false},
    {ControlKind::button, IDCANCEL, "Cancel", 154, 24, 50, 14, false},
    {ControlKind::text, IDC_CHARACTER, "Static", 16, 16, 29, 27, true},
    {ControlKind::edit, IDC_MAPPINGEDIT, nullptr, 56, 19, 80, 14, false},
};

constexpr DialogTemplate templates[] = {
    {IDD_ABOUTBOX, "Info über Lexiform", 235, 55, "MS Shell Dlg", 8, true, aboutcontrols},
    {IDD_DIALOGBAR, nullptr, 330, 16, "MS Shell Dlg", 8, false, dialogbarcontrols},
    {IDD_MAPPINGLIST, "Unicode-Mapping", 377, 268, "MS Shell Dlg", 8, false, mappinglistcontrols},
    {IDD_CHANGEMAPPING, "Change Mapping", 211, 62, "MS Shell Dlg", 8, false, changemappingcontrols},
};

}  // namespace

const DialogTemplate &dialogtemplate(int id) {
  for (const DialogTemplate &t : templates)
    if (t.id == id) return t;
  std::abort();  // a number that has no template is a programming error
}
