/*
 * Writes traffic, port events, steps and notes as TAB-separated lines in a log file, and hands the
 * observer calls on to the next observer once their line is done. Calls that carry bytes go
 * through bytesLine and the others through textLine; both read the clock, build whole lines and
 * end in append, which first asks openFor for an open file with room. m_day, m_index and m_size
 * describe that file: openFor sets them and append adds to m_size. Failures stay in m_problem and
 * go to the listener instead of the caller, so logging does not stop the forwarding.
 */
#include "sequencerun/trafficlog.h"

#include "history/historytext.h"
#include "link/traffic.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fiscal {

namespace {

// A reply taken in one piece is written in lines of at most this many bytes.
constexpr qsizetype kMaxBytesPerLine = 1024;
// Files of one day looked for at start, past which the count is not believed.
constexpr int kMaxFilesPerDay = 10'000;
constexpr QLatin1StringView kDailyPrefix("fiscal-console-");

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A text as one column of one line: control characters (a TAB, a line break) become spaces.
QString oneColumn(const QString &text)
{
    QString column = text;
    // A TAB left in would shift the columns after it, and a line break would start a line that has
    // no time.
    for (QChar &c : column)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return column;
}

} // namespace

TrafficLog::TrafficLog(QString where, Naming naming, Options options)
    : m_where(std::move(where)), m_naming(naming), m_options(std::move(options))
{
    // An empty std::function throws when called, so options that carry no clock get the system's.
    if (!m_options.clock)
        m_options.clock = &QDateTime::currentDateTime;
    // A bound of zero or less becomes 1. That gives every line a file of its own, since an empty
    // file takes a line of any length.
    m_options.maxBytes = std::max<qint64>(m_options.maxBytes, 1);
}

TrafficLog::~TrafficLog() = default;

QString TrafficLog::timeText(const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    const int offset = time.offsetFromUtc() / 60;
    const int minutes = std::abs(offset);
    char text[48];
    // The sign is printed apart from the digits: -14400 s is -240 minutes, so '-', 240 / 60 = 04
    // and 240 % 60 = 00. Taken from the hours, the sign of an offset such as -30 minutes would be
    // lost, because -30 / 60 is 0.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", date.year(),
                  date.month(), date.day(), clock.hour(), clock.minute(), clock.second(),
                  clock.msec(), offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return QString::fromLatin1(text);
}

// The name of the index-th file, counted from 1, where the first has no number. Daily names are
// built from m_day, so that must be set before the call.
QString TrafficLog::fileName(int index) const
{
    const QString number = index > 1 ? QStringLiteral(".%1").arg(index) : QString();
    if (m_naming == Naming::Daily)
        return QDir(m_where).filePath(kDailyPrefix + m_day.toString(u"yyyy-MM-dd") + number
                                      + QStringLiteral(".log"));
    if (index <= 1)
        return m_where;
    const QFileInfo info(m_where);
    const QString suffix = info.suffix();
    // With no suffix, or nothing before it, the number goes last: "run" gives "run.2" and ".log"
    // gives ".log.2". Otherwise it goes before the last suffix, so "a.tar.gz" gives "a.tar.2.gz".
    if (suffix.isEmpty() || info.completeBaseName().isEmpty())
        return m_where + number;
    return info.dir().filePath(info.completeBaseName() + number + u'.' + suffix);
}

void TrafficLog::fail(const QString &problem)
{
    // Taken before m_problem is overwritten: an empty text means the last line went through. Later
    // failures in a row replace the text without calling the listener, until append clears it.
    const bool first = m_problem.isEmpty();
    m_problem = problem;
    if (first && m_problemListener)
        m_problemListener(problem);
}

// Leaves m_file open with room for lineSize bytes and returns true, or reports through fail() and
// returns false. An open file is kept, left for another day's, or left for the next number when
// full.
bool TrafficLog::openFor(const QDateTime &time, qsizetype lineSize)
{
    if (m_file.isOpen()) {
        // Any other date counts, an earlier one too if the clock is set back. Index 0 makes the
        // search below start again for that day.
        if (m_naming == Naming::Daily && time.date() != m_day) {
            m_file.close();
            m_index = 0;
        } else if (m_size > 0 && m_size + lineSize > m_options.maxBytes) {
            // With a bound of 100 and 80 bytes written, a line of 20 still fits and one of 21
            // moves on. An empty file is exempt, so a line longer than the bound is written whole.
            m_file.close();
            ++m_index;
        } else {
            return true;
        }
    }
    // Set before fileName() is called below, which puts this day in the name.
    m_day = time.date();
    // Done at every opening; mkpath also succeeds when the folder is already there.
    if (m_naming == Naming::Daily && !QDir().mkpath(m_where)) {
        fail(QStringLiteral("no se pudo crear la carpeta del registro %1").arg(m_where));
        return false;
    }
    if (m_index == 0) {
        // Another run of the same day goes on in its last file.
        m_index = 1;
        // Stops at the first gap: with the plain file, .2 and .4 present, it settles on 2.
        while (m_index < kMaxFilesPerDay && QFileInfo::exists(fileName(m_index + 1)))
            ++m_index;
    }
    for (int tries = 0; tries < kMaxFilesPerDay; ++tries) {
        m_file.setFileName(fileName(m_index));
        // Append keeps what an earlier run wrote.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            fail(QStringLiteral("no se pudo abrir el registro %1: %2")
                     .arg(m_file.fileName(), m_file.errorString()));
            return false;
        }
        // The size on disk, so that earlier content counts towards the bound.
        m_size = m_file.size();
        // The same limit as for a file already open. A full file found here is skipped and the
        // next number tried.
        if (m_size == 0 || m_size + lineSize <= m_options.maxBytes)
            return true;
        m_file.close();
        ++m_index;
    }
    fail(QStringLiteral("demasiados archivos de registro en un día en %1").arg(m_where));
    return false;
}

// The line must already end in its line break. Its time is the one stamped in it, so a line made
// just before midnight goes to the file of the day it shows.
void TrafficLog::append(const QByteArray &line, const QDateTime &time)
{
    if (!openFor(time, line.size()))
        return;
    // Unbuffered: this is one write(2), in the system's hands when it returns.
    if (m_file.write(line) != line.size()) {
        // A short count is a failure just as -1 is. The error text is read before the close, which
        // may reset it.
        fail(QStringLiteral("no se pudo escribir en el registro %1: %2")
                 .arg(m_file.fileName(), m_file.errorString()));
        // Opened again, and a new file looked for if need be, on the next line.
        m_file.close();
        return;
    }
    m_size += line.size();
    // Lets fail() call the listener again at the next failure.
    m_problem.clear();
}

void TrafficLog::textLine(const QString &kind, const QString &text)
{
    const QDateTime time = m_options.clock();
    append((timeText(time) + u'\t' + kind + u'\t' + oneColumn(text) + u'\n').toUtf8(), time);
}

// Writes bytes as one or more lines, each with the readable form, the hex and the optional tail.
// The mask is counted from the start of bytes, not of a piece, so a secret that crosses from one
// line to the next stays hidden on both. 2500 bytes give lines of 1024, 1024 and 452, with one
// time stamp.
void TrafficLog::bytesLine(const QString &direction, const QByteArray &bytes, qsizetype maskFrom,
                           qsizetype maskLength, const QString &tail)
{
    const QDateTime time = m_options.clock();
    const QString stamp = timeText(time);
    const qsizetype maskEnd = maskFrom + maskLength;
    // The test on start == 0 gives empty bytes a line too, so the event and its tail are still
    // recorded.
    for (qsizetype start = 0; start < bytes.size() || start == 0; start += kMaxBytesPerLine) {
        const qsizetype end = std::min(bytes.size(), start + kMaxBytesPerLine);
        QString readable;
        QByteArray hex;
        hex.reserve((end - start) * 3);
        // Runs of plain bytes in one go; each secret byte as "*" and "**".
        qsizetype plainFrom = start;
        // Renders the plain bytes from plainFrom up to, not including, to. It does nothing when
        // two secret bytes are adjacent.
        const auto flushPlain = [&](qsizetype to) {
            if (to > plainFrom)
                readable += RenderTraffic(bytes.mid(plainFrom, to - plainFrom));
        };
        for (qsizetype i = start; i < end; ++i) {
            if (!hex.isEmpty())
                hex += ' ';
            if (i >= maskFrom && i < maskEnd) {
                // The run before the secret byte must go out before its "*" to keep the order, and
                // plainFrom then steps past that byte so that no later run includes it.
                flushPlain(i);
                plainFrom = i + 1;
                readable += u'*';
                hex += "**";
            } else {
                // Through uchar, since a signed char from 0x80 up would give a negative index.
                // 0x9C gives '9' and then 'C'.
                hex += kHexDigits[uchar(bytes[i]) >> 4];
                hex += kHexDigits[uchar(bytes[i]) & 0xF];
            }
        }
        // What follows the last secret byte, or the whole piece when none was masked.
        flushPlain(end);
        QByteArray line = stamp.toLatin1();
        line += '\t';
        line += direction.toUtf8();
        line += '\t';
        line += readable.toUtf8();
        line += '\t';
        line += hex;
        if (!tail.isEmpty()) {
            line += '\t';
            line += oneColumn(tail).toUtf8();
        }
        line += '\n';
        append(line, time);
        if (end >= bytes.size())
            break;
    }
}

void TrafficLog::frameSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                           qsizetype maskLength)
{
    // A negative mask hides nothing and one longer than the payload hides just the payload.
    // std::clamp needs payloadLength not to be negative.
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, payloadLength);
    // Two bytes precede the payload and the secret is its end: with a payload of 10 and a mask of
    // 4, it starts at 2 + 10 - 4 = 8 and covers bytes 8 to 11.
    bytesLine(QStringLiteral("enviado"), frame, 2 + payloadLength - masked, masked, {});
    // The next observer gets the mask length as it came, not the clamped one.
    if (m_forward)
        m_forward->frameSent(sequenceByte, frame, payloadLength, maskLength);
}

void TrafficLog::frameNotSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                              qsizetype maskLength, const QString &reason)
{
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, payloadLength);
    bytesLine(QStringLiteral("no enviado"), frame, 2 + payloadLength - masked, masked, reason);
    if (m_forward)
        m_forward->frameNotSent(sequenceByte, frame, payloadLength, maskLength, reason);
}

void TrafficLog::frameSentInPart(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                                 qsizetype maskLength, qsizetype left)
{
    // The whole frame, as the history keeps it; the tail says how much of it left.
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, payloadLength);
    bytesLine(QStringLiteral("enviado en parte"), frame, 2 + payloadLength - masked, masked,
              QStringLiteral("%1 de %2 bytes").arg(left).arg(frame.size()));
    if (m_forward)
        m_forward->frameSentInPart(sequenceByte, frame, payloadLength, maskLength, left);
}

void TrafficLog::bytesReceived(const QByteArray &bytes)
{
    // An empty take leaves no line but is still passed on.
    if (!bytes.isEmpty())
        bytesLine(QStringLiteral("recibido"), bytes, 0, 0, {});
    if (m_forward)
        m_forward->bytesReceived(bytes);
}

// sameBurst does not change the log; it is just handed on.
void TrafficLog::bytesLost(qint64 count, bool sameBurst)
{
    // A line for each take that lost bytes: the log is written as things happen.
    if (count > 0)
        textLine(QStringLiteral("perdido"), lostText(count));
    if (m_forward)
        m_forward->bytesLost(count, sameBurst);
}

void TrafficLog::portOpened(const QString &device)
{
    // The four port events share the kind "puerto"; the first word of the text tells them apart.
    textLine(QStringLiteral("puerto"), QStringLiteral("abierto ") + device);
    if (m_forward)
        m_forward->portOpened(device);
}

void TrafficLog::portClosed(const QString &device)
{
    textLine(QStringLiteral("puerto"), QStringLiteral("cerrado ") + device);
    if (m_forward)
        m_forward->portClosed(device);
}

void TrafficLog::portVanished(const QString &device)
{
    textLine(QStringLiteral("puerto"), QStringLiteral("desconectado ") + device);
    if (m_forward)
        m_forward->portVanished(device);
}

void TrafficLog::portReconnected(const QString &device)
{
    textLine(QStringLiteral("puerto"), QStringLiteral("reconectado ") + device);
    if (m_forward)
        m_forward->portReconnected(device);
}

// There is no frame around these bytes, so the secret is counted from their very end: 8 bytes with
// a mask of 3 hide 5 to 7. These calls are not forwarded.
void TrafficLog::unframedWritten(const QByteArray &bytes, qsizetype maskLength)
{
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, bytes.size());
    bytesLine(QStringLiteral("escrito"), bytes, bytes.size() - masked, masked, {});
}

void TrafficLog::unframedNotWritten(const QByteArray &bytes, qsizetype maskLength,
                                    const QString &reason)
{
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, bytes.size());
    bytesLine(QStringLiteral("no escrito"), bytes, bytes.size() - masked, masked, reason);
}

void TrafficLog::stepDone(const StepResult &result)
{
    textLine(QStringLiteral("paso"), stepLine(result));
}

void TrafficLog::note(const QString &text)
{
    textLine(QStringLiteral("nota"), text);
}

} // namespace fiscal
