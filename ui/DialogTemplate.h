#pragma once
// A dialog template as data: the dialog's caption, size and font, and its controls in template
// order (which is also the tab order), each placed by a rectangle in dialog units.

#include <string>
#include <vector>

enum class ControlKind {
    DropDownList, // non-editable combo box; the height includes the dropped-down list
    GroupBox,
    Label,
    PushButton,
    DefPushButton,
    DataArea, // multi-line edit with a vertical scroll bar
    ValueBox, // single-line edit
    Icon,
};

struct ControlTemplate {
    ControlKind kind;
    int id; // -1: no code addresses it
    std::string caption;
    int x, y, cx, cy; // dialog units
    bool tabStop = true;
    int iconId = 0;          // for ControlKind::Icon
    bool modalFrame = false; // a double (modal) frame around it (Windows: WS_EX_DLGMODALFRAME)
};

struct DialogTemplate {
    int id;
    std::string caption;
    int cx, cy; // dialog units
    std::string fontFace;
    int fontPoints;
    bool minimizeBox = false;
    bool centerOnScreen = false;
    std::vector<ControlTemplate> controls;
    bool extendedTemplate = true; // Windows: DLGTEMPLATEEX, else the standard DLGTEMPLATE
    bool appWindow = false;       // on the taskbar as the program's window (WS_EX_APPWINDOW)
};
