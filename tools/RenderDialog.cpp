// Renders the main dialog (and the About box) to PNG files without a display:
//   QT_QPA_PLATFORM=offscreen velmor-render-dialog docs/config-dialog.png [ABOUT.png [MENU.png [READ.png]]]
// MENU.png shows the context menu that carries the window menu's items; READ.png the dialog
// after a Read whose reply came in after 200 other bytes on the line.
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
        std::fprintf(stderr, "usage: %s OUTPUT.png [ABOUT.png [MENU.png [READ.png]]]\n", argv[0]);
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
    if (argc > 4) {
        dialog.OnOpen();
        dialog.OnRead();
        for (int i = 0; i < 200; ++i) dialog.OnPortByte(static_cast<uint8_t>(i * 37), 3);
        dialog.OnRead();
        for (uint8_t b : {0x01, 0x03, 0x08, 0x0F, 0xA0, 0x04, 0xD2, 0xFF, 0xFF, 0x00, 0x01, 0x0D, 0xEF})
            dialog.OnPortByte(b, 3);
        for (int i = 0; i < 120; ++i) dialog.OnPortByte(static_cast<uint8_t>(i * 11), 3);
        QApplication::processEvents();
        if (!dialog.grab().save(QString::fromLocal8Bit(argv[4]))) return 1;
    }
    g_ConfigApp.m_pMainWnd = nullptr;
    return 0;
}
