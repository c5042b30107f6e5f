#pragma once
// A control of the window by its object name; a test that names a missing one cannot go on.

#include <QObject>
#include <QString>

template <typename T>
T *findControl(const QObject &window, const char *name)
{
    auto *control = window.findChild<T *>(QLatin1String(name));
    if (!control)
        qFatal("no control %s", name);
    return control;
}
