#pragma once
// "Obtener PASS" and "Envar Pass": the printer's serial number is read back from its reply
// to 0x80, the communication password is fetched from the provisioning service by that
// number and handed to the printer with 0xBB. The rules and the request are in provisioning/,
// the command in commands/network.h; this runs them against the window's controls.

#include "flows/replystep.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

namespace fiscal {

using namespace std::chrono_literals;

class MessageReporter;
class OperatorInputHold;
class PrinterLink;
class Switch;
class TextHolder;
class WaitingNotice;
class WindowClosing;

// How long the flow waits for the printer's reply to 0x80, and for the service.
inline constexpr std::chrono::milliseconds kSerialReplyTimeout = 15s;
inline constexpr std::chrono::milliseconds kProvisioningTimeout = 15s;

class PasswordFlow final {
public:
    // What the flow works with; the window owns all of it.
    struct Dependencies {
        PrinterLink &link;
        MessageReporter &reporter;
        const WindowClosing &closing;
        OperatorInputHold &input;
        // Told the request's address and the answer's status, never the body (it carries the
        // password): the traffic history's service rows.
        std::function<void(const QString &)> noteService;
        // Tells the operator what the flow waits for, while it waits; none by default.
        WaitingNotice *waiting = nullptr;
    };

    // The window's controls the flow reads and writes.
    struct Controls {
        TextHolder &respuesta;
        TextHolder &lserial;
        // Takes the fetched password whole, whatever the operator may type into it.
        TextHolder &passcom;
        Switch &sendButton; // "Envar Pass"
    };

    explicit PasswordFlow(const Dependencies &dependencies);

    // Tests shorten these.
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    // "Obtener PASS".
    void fetch(const Controls &controls);
    // "Obtener PASS" from its reply on, for a sequence's "flujo=clave" step, which has sent the
    // serial query and judged its reply (in controls.respuesta): the serial number, the service's
    // password into passcom. Nothing is shown in a box: returns why the password was not
    // obtained, or an empty text once passcom holds it.
    QString fetchFromReply(const Controls &controls);
    // "Envar Pass".
    void send(const Controls &controls);

private:
    struct Answer;
    Answer get(const QUrl &url);
    // Steps 3 on of "Obtener PASS"; what stops them goes to reporter (or is thrown).
    void takeSerialAndFetch(const Controls &controls, MessageReporter &reporter);

    PrinterLink &m_link;
    MessageReporter &m_reporter;
    const WindowClosing &m_closing;
    OperatorInputHold &m_input;
    std::function<void(const QString &)> m_noteService;
    WaitingNotice *m_waiting;
    ReplyStep m_replyStep;
    std::chrono::milliseconds m_replyTimeout = kSerialReplyTimeout;
    std::chrono::milliseconds m_requestTimeout = kProvisioningTimeout;
};

} // namespace fiscal
