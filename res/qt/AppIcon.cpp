/*
 * Builds the Qt icon from two compiled-in XPM images, one per size.
 */
#include "Resources.h"

#include <QPixmap>

namespace {

#include "icon32.xpm"
#include "icon16.xpm"

} // namespace

QIcon LoadAppIcon()
{
    QIcon icon;
    icon.addPixmap(QPixmap(icon32_xpm));
    icon.addPixmap(QPixmap(icon16_xpm));
    return icon;
}
