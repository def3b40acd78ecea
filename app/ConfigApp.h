#pragma once
// The application object: runs the main dialog modally and ends the program when it ends.

#include "WinApp.h"

class CConfigApp : public CWinApp {
public:
    CConfigApp();
    BOOL InitInstance() override;
    // One entry: ID_HELP to the default help handler.
    BOOL OnCmdMsg(UINT id, int helpTopic) override;
};

extern CConfigApp g_ConfigApp;
