#pragma once
// The printer stand-in (tools/printersim.cpp) as a child process of a test: a pseudo-terminal
// linked as COM<n> in a ports directory, with the options the test gives (faults, serial
// number). Its log is collected line by line as it comes. The test defines FISCAL_PRINTER_SIM.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

class PrinterStandIn final {
public:
    ~PrinterStandIn() { stop(); }

    // Starts it with COM<port> in portsDir and waits for its first line; false when it did not
    // start.
    bool start(const QString &portsDir, const QStringList &options = {}, int port = 1)
    {
        m_portsDir = portsDir;
        m_port = port;
        m_process.start(QStringLiteral(FISCAL_PRINTER_SIM),
                        QStringList{QStringLiteral("--ports-dir"), portsDir,
                                    QStringLiteral("--port"), QString::number(port)}
                            + options);
        if (!m_process.waitForStarted(kWaitMs))
            return false;
        while (lines().isEmpty()) {
            if (!m_process.waitForReadyRead(kWaitMs))
                return false;
        }
        return lines().constFirst().contains(QStringLiteral(" -> /dev/pts/"));
    }

    // The link the console opens: <portsDir>/COM<port>.
    QString link() const { return QDir(m_portsDir).filePath(QStringLiteral("COM%1").arg(m_port)); }

    // Every line logged so far.
    const QStringList &lines()
    {
        // Whatever the pipe holds now, without waiting for the event loop to read it.
        while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(0)) {
        }
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).chopped(1));
        return m_lines;
    }

    // The frames it received, in the readable form it logs them ("[STX][35]9[FS]X[FS]T...");
    // not the unframed writes.
    QStringList received()
    {
        QStringList frames;
        for (const QString &line : lines()) {
            if (line.startsWith(QStringLiteral("recv [STX]")))
                frames.append(line.mid(5));
        }
        return frames;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(kWaitMs);
        lines();
    }

private:
    static constexpr int kWaitMs = 30000;
    QProcess m_process;
    QString m_portsDir;
    int m_port = 1;
    QStringList m_lines;
};
