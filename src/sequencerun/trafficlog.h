#pragma once
// A record of the traffic that survives a crash: every frame, reply, write failure, port event
// and step verdict is appended as it happens, one line each, and handed to the system at once
// (one write(2) a line, no buffer of our own), so that kill -9 loses at most the line in flight.
// Secrets never reach it: the bytes the echo masks are written as "*" in both forms.
//
// A line: the time in ISO 8601 with milliseconds and the offset, then TAB-separated columns:
//     2024-03-05T09:30:00.123-04:00	enviado	[STX]#9[FS]X[FS]T[ETX]0123	02 23 39 1C 58 ...
//     ...	recibido	[STX]#0600[FS]0000[ETX]01D2	02 23 30 36 ...
//     ...	no enviado	[STX]$Y[ETX]00A0	02 24 59 03 ...	puerto cerrado
//     ...	escrito	SS	53 53                      (an unframed write; "no escrito" + why)
//     ...	puerto	abierto /dev/pts/3             (cerrado, desconectado, reconectado)
//     ...	paso	paso 1/5 Reporte X: correcta 57 ms
//     ...	nota	any text the caller gives (the run's start, its summary)
// The readable form is the one "Enviado" and "Recibido" show; a reply taken in one piece longer
// than 1024 bytes is written as several lines.
//
// Files: in a directory, a new one each day, fiscal-console-2024-03-05.log, and past the size
// bound (16 MB) the next of that day, fiscal-console-2024-03-05.2.log, .3.log ...; or one file
// named by the caller (--log FILE), past the bound FILE.2, FILE.3 ... (run.log: run.2.log). An
// existing file is appended to. A write that fails is told once (problemListener) and tried
// again on the next line.
//
// Use: as the link's traffic observer, passing everything on to the one it had
// (setForward(&history)); the unframed writes, the steps and notes by the calls below.

#include "base/trafficobserver.h"
#include "sequencerun/sequenceresult.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>

namespace fiscal {

inline constexpr qint64 kMaxLogFileBytes = qint64(16) * 1024 * 1024;

class TrafficLog final : public TrafficObserver {
public:
    enum class Naming {
        Daily, // `where` is a directory: a file per day
        Fixed, // `where` is the file itself
    };
    struct Options {
        // Past this a new file is started (the tests pass a small one).
        qint64 maxBytes = kMaxLogFileBytes;
        // The time of each line, and the day of a daily file (the tests pass their own).
        std::function<QDateTime()> clock = &QDateTime::currentDateTime;
    };

    TrafficLog(QString where, Naming naming, Options options);
    TrafficLog(QString where, Naming naming) : TrafficLog(std::move(where), naming, Options()) {}
    ~TrafficLog() override;
    TrafficLog(const TrafficLog &) = delete;
    TrafficLog &operator=(const TrafficLog &) = delete;

    // Everything observed is passed on to next after it is written (none by default).
    void setForward(TrafficObserver *next) { m_forward = next; }
    // Told, with the reason, when writing starts to fail; once until a line is written again.
    void setProblemListener(std::function<void(const QString &)> listener)
    {
        m_problemListener = std::move(listener);
    }

    // TrafficObserver: what the link sends and receives, and the port's events.
    void frameSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                   qsizetype maskLength) override;
    void frameNotSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                      qsizetype maskLength, const QString &reason) override;
    void frameSentInPart(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                         qsizetype maskLength, qsizetype left) override;
    void bytesReceived(const QByteArray &bytes) override;
    void bytesLost(qint64 count, bool sameBurst) override;
    void portOpened(const QString &device) override;
    void portClosed(const QString &device) override;
    void portVanished(const QString &device) override;
    void portReconnected(const QString &device) override;

    // Unframed bytes ("Reset", "INT S", a "sin trama" step) written, or not and why; the last
    // maskLength are secret.
    void unframedWritten(const QByteArray &bytes, qsizetype maskLength = 0);
    void unframedNotWritten(const QByteArray &bytes, qsizetype maskLength, const QString &reason);
    // A step's verdict, as stepLine() gives it.
    void stepDone(const StepResult &result);
    // Any other line ("secuencia cinco.txt, 5 pasos, puerto COM1", the summary).
    void note(const QString &text);

    // The file written now; empty before the first line.
    QString path() const { return m_file.fileName(); }
    // Why the last write failed, or empty once a line went through again.
    QString problem() const { return m_problem; }

    // The time column of a line: "2024-03-05T09:30:00.123-04:00".
    static QString timeText(const QDateTime &time);

private:
    void bytesLine(const QString &direction, const QByteArray &bytes, qsizetype maskFrom,
                   qsizetype maskLength, const QString &tail);
    void textLine(const QString &kind, const QString &text);
    void append(const QByteArray &line, const QDateTime &time);
    bool openFor(const QDateTime &time, qsizetype lineSize);
    QString fileName(int index) const;
    void fail(const QString &problem);

    QString m_where;
    Naming m_naming;
    Options m_options;
    TrafficObserver *m_forward = nullptr;
    std::function<void(const QString &)> m_problemListener;
    QFile m_file;
    QDate m_day;
    int m_index = 0;
    qint64 m_size = 0;
    QString m_problem;
};

} // namespace fiscal
