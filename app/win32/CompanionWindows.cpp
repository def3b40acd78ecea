// The Windows backend has no companion windows yet: the window menu offers none.
#include "CompanionWindows.h"

std::unique_ptr<CompanionWindows> MakeCompanionWindows(CConfigDlg&)
{
    return nullptr;
}
