/*
 * Holds the menu, the shortcuts and the toolbar as constant tables and hands them out as spans.
 * The arrays live as long as the program, so a span may be kept. The tables are tied together by
 * the command numbers alone.
 */
#include "editor/resources/resources.h"

namespace {

// The part after the tab is just a label: changing it does not change the key, which is set in
// accel.
constexpr MenuEntry menu[] = {
    {MenuKind::popup, "&File", 0},
    {MenuKind::item, "&Select File", ID_FILE_SELECT},
    {MenuKind::item, "&Edit Unicodes", ID_MAPPING_EDIT},
    {MenuKind::separator, nullptr, 0},
    {MenuKind::item, "E&xit", ID_APP_EXIT},
    {MenuKind::popup, "&Edit", 0},
    {MenuKind::item, "&Undo\tCtrl+Z", ID_EDIT_UNDO},
    {MenuKind::separator, nullptr, 0},
    {MenuKind::item, "Cu&t\tCtrl+X", ID_EDIT_CUT},
    {MenuKind::item, "&Copy\tCtrl+C", ID_EDIT_COPY},
    {MenuKind::item, "&Paste\tCtrl+V", ID_EDIT_PASTE},
    {MenuKind::popup, "&View", 0},
    {MenuKind::item, "&Toolbar", ID_VIEW_TOOLBAR},
    {MenuKind::item, "&Status Bar", ID_VIEW_STATUS_BAR},
    {MenuKind::popup, "&Help", 0},
    {MenuKind::item, "&About Lexiform...", ID_APP_ABOUT},
};

// A command may have several keys, as undo has Ctrl+Z and Alt+Backspace, so a search by command
// must not stop at the first match.
constexpr Accelerator accel[] = {
    {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},
    {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},
    {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO},
    {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},
    {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},
    {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},
    {Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY},
    {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE},
    {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},
};

constexpr int toolbar[] = {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0, ID_APP_ABOUT};

}  // namespace

std::span<const MenuEntry> mainmenu() { return menu; }

std::span<const Accelerator> accelerators() { return accel; }

std::span<const int> toolbarbuttons() { return toolbar; }
