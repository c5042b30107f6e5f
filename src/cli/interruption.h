#pragma once
// The signals that end a run without a window. SIGINT (Ctrl+C) and SIGTERM are taken: the run
// ends the step under way, prints its summary, releases the port and the program exits with
// 128 + the signal's number (130, 143). SIGHUP and SIGQUIT keep their default end, after the
// terminal has been put back as it was (a prompt may have turned its echo off). A second
// SIGINT or SIGTERM ends the program at once, the terminal put back too.
//
// The handlers only note the signal and write a byte to a pipe; a notifier on that pipe brings
// the news back into the event loop, so that a wait ends at once.

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace fiscal {

class Interruption final : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; the previous ones are put back when this goes.
    Interruption();
    ~Interruption() override;
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

    // The signal taken (SIGINT, SIGTERM), or 0.
    static int signalNumber();
    static bool interrupted() { return signalNumber() != 0; }
    // "SIGINT", "SIGTERM".
    static QString signalName(int number);

signals:
    // In the event loop, once the signal has come.
    void arrived();

private:
    void drain();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace fiscal
