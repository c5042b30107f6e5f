#include "widgets/sidewindow.h"

#include <QWidget>

namespace fiscal {

void openSideWindow(QWidget &window, bool activate)
{
    window.setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    if (activate) {
        window.raise();
        window.activateWindow();
    }
}

} // namespace fiscal
