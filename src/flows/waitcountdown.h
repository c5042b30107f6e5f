#pragma once
// What a flow is waiting for, told while it waits: "Esperando la respuesta de la impresora
// (Obtener PASS): 12 s", renewed each second and gone the moment the wait ends. The notice
// itself is the window's (flowcontrols.h: WaitingNotice).

#include <QDeadlineTimer>
#include <QString>
#include <QTimer>
#include <chrono>

namespace fiscal {

class WaitingNotice;

// "<what>: <n> s", the seconds left rounded up: a wait shows its whole time-out first, and its
// last second as "1 s".
QString countdownText(const QString &what, std::chrono::milliseconds left);

// "Esperando la respuesta de la impresora (<flow>)", for the flow named by its button.
QString printerReplyWaitText(const QString &flow);

// The password request.
inline const QString kServiceWaitText = QStringLiteral("Consultando el servicio de claves");

// The firmware flow's holds on the port, which put the network module into its programming mode.
inline const QString kProgrammingModeWaitText =
    QStringLiteral("Poniendo el módulo de red en modo de programación");

// Shows countdownText on the notice from its making to its end, renewed each time the seconds
// left change (the event loop runs during the waits). A null notice shows nothing.
class WaitCountdown final {
public:
    WaitCountdown(WaitingNotice *notice, QString what, std::chrono::milliseconds timeout);
    ~WaitCountdown();
    WaitCountdown(const WaitCountdown &) = delete;
    WaitCountdown &operator=(const WaitCountdown &) = delete;

private:
    void show();

    WaitingNotice *m_notice;
    QString m_what;
    QDeadlineTimer m_deadline;
    QTimer m_tick;
};

} // namespace fiscal
