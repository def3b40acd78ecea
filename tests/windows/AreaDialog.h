#pragma once
// A dialog with one data area exchanged with a text member, for the Windows data-area tests
// and benchmark.

#include "Dialog.h"

#include <string>

constexpr int kArea = 100;

inline const DialogTemplate& AreaTemplate()
{
    static const DialogTemplate t{1, "Area", 200, 120, "Verdana", 8, false, false,
                                  {{ControlKind::DataArea, kArea, "", 5, 5, 190, 110}}};
    return t;
}

class AreaDialog : public CDialog {
public:
    AreaDialog() : CDialog(AreaTemplate()) {}
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, kArea, text); }
    std::string text;
};
