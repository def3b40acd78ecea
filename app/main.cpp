#include "ConfigApp.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Numbers in the dialog always use '.', whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    return g_ConfigApp.Run(argc, argv);
}
