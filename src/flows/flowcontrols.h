#pragma once
// The window's controls and questions as the flows see them: a flow reads and replaces texts
// (TextHolder, as the link does for "Enviado" and "Recibido"), turns a button on or off, shows
// its progress, tells what it waits for and asks the operator before a step that cannot be
// undone. So the flows run,
// and are tested, without widgets; the widgets library implements these over the window
// (widgets/flowcontrols.h).

#include "link/textholder.h"

#include <QString>

namespace fiscal {

// A button that a flow turns on or off ("Envar Pass", "Actualizar FW").
class Switch {
public:
    virtual ~Switch() = default;
    virtual void setEnabled(bool enabled) = 0;
};

// A label that a flow writes its progress into.
class StatusLine : public TextHolder {
public:
    // Replaces the text and shows it at once, before a step that keeps the console busy.
    virtual void showAtOnce(const QString &text) = 0;
};

// What the console is waiting for, while a flow waits for the printer or the service: the
// window says it in its status bar, beside the port's state, and shows a busy cursor; the
// window stays live meanwhile.
class WaitingNotice {
public:
    virtual ~WaitingNotice() = default;
    // Shows the text, in place of the one shown before, and the busy cursor.
    virtual void show(const QString &text) = 0;
    // Takes both away. Nothing happens when nothing is shown.
    virtual void clear() = 0;
};

// A yes-or-no question to the operator.
class Question {
public:
    virtual ~Question() = default;
    // True only when the operator said yes; the default answer is no.
    virtual bool askYesNo(const QString &question) = 0;
};

} // namespace fiscal
