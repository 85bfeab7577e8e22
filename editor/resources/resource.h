// The numbers of the editor's commands, windows, dialogs and controls.  The
// actions and widgets carry them (see findcommand and findcontrol), so the
// numbers are also how tests address them.
#pragma once

// Shared by several resources: the main window's menu, accelerators,
// toolbar, icon, dialog bar and title text.
constexpr int IDR_MAINFRAME = 128;

// Dialog templates.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_DIALOGBAR = 128;
constexpr int IDD_MAPPINGLIST = 130;
constexpr int IDD_CHANGEMAPPING = 131;
constexpr int IDD_NEWMAPPING = 132;

// Controls.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDC_STATIC = -1;
constexpr int IDC_ICON = -2;  // the About box's icon, which has no number of its own
constexpr int IDC_MAPPINGLIST = 1000;
constexpr int IDC_EDITBUTTON = 1001;
constexpr int IDC_MAPPINGEDIT = 1002;
constexpr int IDC_CHARACTER = 1005;
constexpr int IDC_NEWBUTTON = 1006;
constexpr int IDC_DELETEBUTTON = 1007;
constexpr int IDC_ENCODINGLABEL = 1008;
constexpr int IDC_ENCODING = 1009;
constexpr int IDC_QUESTIONSONLY = 1010;
constexpr int IDC_FINDLABEL = 1011;
constexpr int IDC_FIND = 1012;
constexpr int IDC_ENTRYCOUNT = 1013;
constexpr int IDC_NEWCODELABEL = 1014;
constexpr int IDC_NEWCODE = 1015;
constexpr int IDC_NEWTEXTLABEL = 1016;
constexpr int IDC_NEWTEXT = 1017;
constexpr int IDC_NEWHINT = 1018;
constexpr int IDC_FILEINFO = 1019;
constexpr int IDC_CHANGEINFO = 1020;

// Commands.
constexpr int ID_MAPPING_EDIT = 32771;
constexpr int ID_FILE_SELECT = 32772;
constexpr int ID_EDIT_CLEAR = 57632;
constexpr int ID_EDIT_CLEAR_ALL = 57633;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_FIND = 57636;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_REPEAT = 57640;
constexpr int ID_EDIT_REPLACE = 57641;
constexpr int ID_EDIT_SELECT_ALL = 57642;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_EDIT_REDO = 57644;
constexpr int ID_WINDOW_SPLIT = 57653;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;

// Texts that are no command prompts.
constexpr int IDS_APP_TITLE = 57344;
constexpr int IDS_IDLEMESSAGE = 57345;
constexpr int ID_INDICATOR_EXT = 59136;
constexpr int ID_INDICATOR_CAPS = 59137;
constexpr int ID_INDICATOR_NUM = 59138;
constexpr int ID_INDICATOR_SCRL = 59139;
constexpr int ID_INDICATOR_OVR = 59140;
constexpr int ID_INDICATOR_REC = 59141;

// Windows of the main frame.
constexpr int IDW_TOOLBAR = 59392;
constexpr int IDW_STATUS_BAR = 59393;
constexpr int IDW_REBAR = 59396;
constexpr int IDW_DIALOGBAR = 59397;
constexpr int IDW_PANE_FIRST = 59648;
