#include "ReportOpener.h"

// The system's own, each backend's (qt/, win32/).
bool OpenWithSystem(const std::string& path);

namespace {

ReportOpener& Installed()
{
    static ReportOpener opener;
    return opener;
}

} // namespace

bool OpenReportInBrowser(const std::string& path)
{
    return Installed() ? Installed()(path) : OpenWithSystem(path);
}

void SetReportOpener(ReportOpener opener)
{
    Installed() = std::move(opener);
}
