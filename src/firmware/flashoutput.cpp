#include "firmware/flashoutput.h"

#include "base/outsidetext.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace fiscal {

namespace {

QLatin1String traceMarker()
{
    return QLatin1String(kTraceMarker);
}

// How many characters at the end of the text are the start of a trace marker.
qsizetype partialMarkerAtEnd(QStringView text)
{
    // The longest match is tried first because the marker has a second plus sign near its end: for
    // text ending in "+fiscal-console-line+" all 21 characters must be held, where a
    // shortest-first search would hold only the last "+" and miss the trace. A whole marker has
    // already been found by the caller, hence the minus one.
    const QLatin1String marker = traceMarker();
    for (qsizetype length = std::min(text.size(), marker.size() - 1); length > 0; --length) {
        if (text.endsWith(marker.left(length)))
            return length;
    }
    return 0;
}

} // namespace

bool isFlashToolBanner(const QString &line)
{
    // The digit matters: "dfu-util 0.11" is banner, while a message starting "dfu-util: " is kept
    // for the failure text.
    static const QRegularExpression banner(
        QStringLiteral("^(dfu-util \\d|Copyright |This program is Free software|"
                       "Please report bugs to)"));
    return banner.match(line).hasMatch();
}

QString FlashOutput::take(QStringView text)
{
    // A marker may arrive split between two pieces: the held end of the last piece goes first.
    QString joined = std::exchange(m_held, {});
    joined += text;
    const QStringView data(joined);
    const QLatin1String marker = traceMarker();
    QString shown;
    qsizetype at = 0;
    while (at < data.size()) {
        if (m_inTrace) {
            const qsizetype newline = data.indexOf(QLatin1Char('\n'), at);
            const qsizetype end = newline < 0 ? data.size() : newline;
            const qsizetype room = kMaxOutputLineLength - m_trace.size();
            m_trace += data.mid(at, std::min(end - at, std::max<qsizetype>(room, 0)));
            if (newline < 0)
                break;
            // Each line of the script is one command, so the n-th traced command is line n.
            shown += announceLine(m_trace);
            m_trace.clear();
            m_inTrace = false;
            at = newline + 1;
            continue;
        }
        const qsizetype found = data.indexOf(marker, at);
        if (found < 0) {
            const qsizetype held = partialMarkerAtEnd(data.mid(at));
            takePlain(data.mid(at, data.size() - at - held), shown);
            m_held = data.right(held).toString();
            break;
        }
        takePlain(data.mid(at, found - at), shown);
        // The previous line's last output, when it did not end with a newline, ends here.
        if (m_lineOpen)
            endLine(shown);
        m_inTrace = true;
        at = found + marker.size();
    }
    return shown;
}

QString FlashOutput::announceLine(QStringView command)
{
    ++m_line;
    m_lastLines.clear();
    return QStringLiteral("Línea %1: %2\n").arg(m_line).arg(command);
}

QString FlashOutput::startLine(QStringView command)
{
    QString shown;
    takePlain(std::exchange(m_held, {}), shown);
    if (m_lineOpen)
        endLine(shown);
    return shown + announceLine(command.left(kMaxOutputLineLength));
}

QString FlashOutput::finish()
{
    QString shown;
    // No next piece can complete the held text, so it was ordinary output. A trace without its
    // newline is dropped and not counted.
    takePlain(std::exchange(m_held, {}), shown);
    if (m_lineOpen)
        endLine(shown);
    m_inTrace = false;
    m_trace.clear();
    return shown;
}

void FlashOutput::takePlain(QStringView text, QString &shown)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        addToSegment(text.mid(from, i - from), shown);
        if (c == QLatin1Char('\n'))
            endLine(shown);
        else
            restartSegment(shown);
        from = i + 1;
    }
    addToSegment(text.mid(from), shown);
}

void FlashOutput::addToSegment(QStringView piece, QString &shown)
{
    // An empty piece must not open the line, or a marker right after a newline would add a blank
    // line.
    if (piece.isEmpty())
        return;
    m_lineOpen = true;
    if (m_cut)
        return;
    // With 4090 characters in the segment, a piece of 10 adds 6 and the cut mark; the rest is
    // dropped until a carriage return or newline.
    const qsizetype room = kMaxOutputLineLength - m_segment.size();
    if (piece.size() <= room) {
        m_segment += piece;
        shown += piece;
        return;
    }
    // Beyond the bound the rest of this line is neither shown nor kept.
    m_segment += piece.left(room);
    shown += piece.left(room);
    shown += QStringView(kCutMark);
    m_cut = true;
}

void FlashOutput::restartSegment(QString &shown)
{
    m_lineOpen = true;
    shown += QLatin1Char('\r');
    if (!m_segment.isEmpty()) {
        m_previousSegment = std::exchange(m_segment, {});
        m_previousCut = m_cut;
    }
    m_cut = false;
}

void FlashOutput::endLine(QString &shown)
{
    shown += QLatin1Char('\n');
    // Text ending in CR LF gets here with an empty segment: for "Done\r\n" the carriage return has
    // already moved "Done" to the previous one.
    if (!m_segment.isEmpty())
        remember(m_segment, m_cut);
    else
        remember(m_previousSegment, m_previousCut);
    m_lineOpen = false;
    m_segment.clear();
    m_cut = false;
    m_previousSegment.clear();
    m_previousCut = false;
}

void FlashOutput::remember(const QString &segment, bool cut)
{
    QString text = segment.trimmed();
    if (text.isEmpty() || isFlashToolBanner(text))
        return;
    if (text.size() > kFailureLineLength)
        cut = true;
    // Quoted in the failure's message box as any outside text is, within the line's own bound
    // and with its own mark.
    text = quoteOutside(QStringView(text).first(std::min(text.size(), kFailureLineLength)));
    if (cut)
        text += QStringView(kCutMark);
    m_lastLines.append(text);
    if (m_lastLines.size() > kFailureOutputLines)
        m_lastLines.removeFirst();
}

} // namespace fiscal
