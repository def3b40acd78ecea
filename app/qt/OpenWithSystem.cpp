// A file opened by the desktop's handler for its kind (the browser for HTML).
#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <string>

bool OpenWithSystem(const std::string& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}
