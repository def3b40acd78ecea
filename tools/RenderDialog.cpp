// Renders the main dialog (and the About box) to PNG files without a display:
//   QT_QPA_PLATFORM=offscreen velmor-render-dialog docs/config-dialog.png [ABOUT.png [MENU.png]]
// MENU.png shows the context menu that carries the window menu's items.
// The port list shows one pseudo-terminal linked as COM3; no serial device is opened.

#include "AboutDlg.h"
#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "PortMap.h"
#include "support/PtyPair.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [ABOUT.png [MENU.png]]\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    g_ConfigApp.SetAppName("velmor-config");

    PtyPair com3;
    PortMap map;
    map.Assign(3, com3.SlavePath());
    PortMap::InstallForProcess(map);

    CConfigDlg dialog;
    g_ConfigApp.m_pMainWnd = &dialog;
    dialog.Create();
    dialog.show();
    QApplication::processEvents();
    if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;
    if (argc > 2) {
        CAboutDlg about;
        about.Create();
        about.show();
        QApplication::processEvents();
        if (!about.grab().save(QString::fromLocal8Bit(argv[2]))) return 1;
    }
    if (argc > 3) {
        QMenu* menu = dialog.BuildSystemMenu(&dialog);
        menu->popup(dialog.mapToGlobal(QPoint(40, 40)));
        QApplication::processEvents();
        if (!menu->grab().save(QString::fromLocal8Bit(argv[3]))) return 1;
    }
    g_ConfigApp.m_pMainWnd = nullptr;
    return 0;
}
