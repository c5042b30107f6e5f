/*
 * Walks through the tabs of the window and writes one PNG for each, then double-clicks the edit
 * inside the spin box and pictures the second page again. A missing widget, or a button still
 * hidden after the double-click, ends the event loop with status 1. A page that is too small is
 * only reported on stderr and leaves the status at 0.
 */
#include "driver/screenshots.h"

#include "driver/mouse.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>

#include <cstdio>

namespace fiscal {

void saveScreenshotsAndQuit(QWidget &window, const QString &directory)
{
    auto *pages = window.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    auto *numero = window.findChild<QSpinBox *>(QStringLiteral("numero"));
    if (!pages || !numero) {
        std::fprintf(stderr, "screenshots: the window has no PageControl1 or numero\n");
        QCoreApplication::exit(1);
        return;
    }
    QDir().mkpath(directory);
    const auto save = [&](const QString &name) {
        window.grab().save(QDir(directory).filePath(name + QStringLiteral(".png")));
        const QWidget *page = pages->currentWidget();
        const QSize needed = page->minimumSizeHint();
        if (needed.width() > page->width() || needed.height() > page->height())
            std::fprintf(stderr, "%s needs %dx%d, has %dx%d\n", qPrintable(name), needed.width(),
                         needed.height(), page->width(), page->height());
    };
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        // Numbered from 1: index 0 with the tab text "Main" gives page1-Main.png.
        save(QStringLiteral("page%1-%2").arg(page + 1).arg(pages->tabText(page)));
    }
    // The window watches the spin box's inner edit, where a double-click lands.
    if (auto *edit = numero->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly))
        doubleClick(*edit);
    for (const char *name : {"ints", "intq", "intr"}) {
        const auto *button = window.findChild<QWidget *>(QLatin1String(name));
        // isHidden rather than !isVisible: the last tab is still current here, and a button on
        // another page is not visible even once revealed.
        if (!button || button->isHidden()) {
            std::fprintf(stderr, "screenshots: the double-click did not reveal %s\n", name);
            QCoreApplication::exit(1);
            return;
        }
    }
    // The loop above left the last page current, and save measures the current one.
    pages->setCurrentIndex(1);
    save(QStringLiteral("page2-%1-int").arg(pages->tabText(1)));
    QCoreApplication::quit();
}

} // namespace fiscal
