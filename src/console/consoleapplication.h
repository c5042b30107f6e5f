#pragma once

#include <QApplication>

namespace fiscal {

class MessageReporter;

// The name under which the console presents itself: the caption of every message box.
inline constexpr char kApplicationTitle[] = "Prueba Impresora Fiscal VOR PF";

// The application object of the console. An exception that escapes an event handler ends
// that handler only: its text goes to the error box and the event loop carries on.
class ConsoleApplication final : public QApplication {
public:
    ConsoleApplication(int &argc, char **argv, MessageReporter &reporter);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    MessageReporter &m_reporter;
};

} // namespace fiscal
