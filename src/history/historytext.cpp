/*
 * Turns history rows into text: the table's columns, a tab-separated line for a row, and a whole
 * file made of a header line and those lines. What a row says depends on its kind, so the
 * direction, data and check texts branch on it and read the fields that kind fills. Row bytes go
 * through byteText, which picks the hexadecimal or the readable form, and dataText then cuts the
 * result to the length asked for.
 */
#include "history/historytext.h"

#include "history/traffichistory.h"
#include "link/frame.h"
#include "link/traffic.h"
#include "link/writeoutcome.h"

namespace fiscal {

namespace {

const QChar kEllipsis(0x2026);

// A frame of the console's own, sent or not: its secret bytes are masked.
bool isFrame(const TrafficRow &row)
{
    return row.kind == TrafficKind::Sent || row.kind == TrafficKind::NotSent
           || row.kind == TrafficKind::SentInPart;
}

// Renders the bytes from index from up to, but not including, byteCount. Indexes count from the
// start of the row, not of the piece, so the mask stays in place when from is above 0.
QString hexText(const TrafficRow &row, qsizetype from, qsizetype byteCount)
{
    const bool frame = isFrame(row);
    // The payload starts at index 2, after STX and the sequence byte, and the mask covers its last
    // maskLength bytes: with a payload of 10 and 4 masked, that is indexes 8 to 11. For a row that
    // is no frame the range is empty.
    const qsizetype maskStart = frame ? 2 + row.payloadLength - row.maskLength : row.bytes.size();
    const qsizetype maskEnd = maskStart + (frame ? row.maskLength : 0);
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve((byteCount - from) * 3);
    for (qsizetype i = from; i < byteCount; ++i) {
        // Compared with 0 and not with from: a piece that starts later in the row opens with a
        // space, so that it joins the text rendered before it.
        if (i > 0)
            text.append(QLatin1Char(' '));
        if (i >= maskStart && i < maskEnd) {
            text.append(QLatin1String("**"));
            continue;
        }
        // Unsigned, so that the shift gives 0 to 15 for a byte from 0x80 up too, and not a
        // negative index.
        const auto byte = static_cast<unsigned char>(row.bytes[i]);
        text.append(QLatin1Char(digits[byte >> 4]));
        text.append(QLatin1Char(digits[byte & 0xF]));
    }
    return text;
}

QString byteText(const TrafficRow &row, DataForm form, qsizetype maxLength)
{
    // Every byte takes at least one readable character and three hexadecimal ones.
    qsizetype count = row.bytes.size();
    // Takes enough bytes to go past the limit, so that dataText can tell the data is longer and
    // add the ellipsis. For 300, hexadecimal takes up to 101 bytes, which make 302 characters,
    // while 100 bytes make 299 and fit.
    if (maxLength >= 0)
        count = std::min(count, form == DataForm::Hex ? maxLength / 3 + 1 : maxLength + 1);
    if (form == DataForm::Hex)
        return hexText(row, 0, count);
    // A frame is rendered whole, because its two lengths describe all of it; dataText does the
    // cutting.
    if (isFrame(row))
        return renderFrameEcho(row.bytes, row.payloadLength, row.maskLength);
    return RenderTraffic(row.bytes.first(count));
}

QString plain(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

QString timeText(const TrafficRow &row)
{
    // Local time without the day; headerLine gives the date on which the record started.
    return QDateTime::fromMSecsSinceEpoch(row.time).time().toString(QStringLiteral("hh:mm:ss.zzz"));
}

QString directionText(const TrafficRow &row)
{
    // A row made while no SenderScope was alive has no caption, and gets no parentheses.
    const auto withSender = [&row](const QString &what) {
        return row.text.isEmpty() ? what
                                  : what + QStringLiteral(" (") + row.text + QLatin1Char(')');
    };
    switch (row.kind) {
    case TrafficKind::Sent:
        return withSender(QStringLiteral("Enviado"));
    case TrafficKind::Written:
        return withSender(QStringLiteral("Enviado sin trama"));
    case TrafficKind::NotSent:
        return withSender(QStringLiteral("No enviado"));
    case TrafficKind::NotWritten:
        return withSender(QStringLiteral("No enviado sin trama"));
    case TrafficKind::SentInPart:
        return withSender(QStringLiteral("Enviado en parte"));
    case TrafficKind::WrittenInPart:
        return withSender(QStringLiteral("Enviado en parte sin trama"));
    case TrafficKind::Received:
    case TrafficKind::Lost:
        return QStringLiteral("Recibido");
    case TrafficKind::PortOpened:
    case TrafficKind::PortClosed:
    case TrafficKind::PortVanished:
    case TrafficKind::PortReconnected:
        return QStringLiteral("Puerto");
    case TrafficKind::Message:
        return QStringLiteral("Mensaje");
    case TrafficKind::Error:
        return QStringLiteral("Error");
    case TrafficKind::Service:
        // Leaves for the return below the switch. With no default case, a compiler can warn when a
        // new kind is not handled.
        break;
    }
    return QStringLiteral("Servicio de claves");
}

QString dataText(const TrafficRow &row, DataForm form, qsizetype maxLength)
{
    QString text;
    switch (row.kind) {
    case TrafficKind::Sent:
    case TrafficKind::Written:
    case TrafficKind::NotSent:
    case TrafficKind::NotWritten:
    case TrafficKind::SentInPart:
    case TrafficKind::WrittenInPart:
    case TrafficKind::Received:
        text = byteText(row, form, maxLength);
        break;
    case TrafficKind::Lost:
        text = lostText(row.lost);
        break;
    case TrafficKind::PortOpened:
        text = QStringLiteral("abierto: ") + row.text;
        break;
    case TrafficKind::PortClosed:
        text = QStringLiteral("cerrado: ") + row.text;
        break;
    case TrafficKind::PortVanished:
        text = QStringLiteral("desconectado: ") + row.text;
        break;
    case TrafficKind::PortReconnected:
        text = QStringLiteral("reconectado: ") + row.text;
        break;
    case TrafficKind::Message:
    case TrafficKind::Error:
    case TrafficKind::Service:
        text = row.text;
        break;
    }
    // The ellipsis comes on top of the limit, so a text cut at 300 has 301 characters. A negative
    // maxLength means no cut.
    if (maxLength >= 0 && text.size() > maxLength) {
        text.truncate(maxLength);
        text.append(kEllipsis);
    }
    return text;
}

QString dataTextFrom(const TrafficRow &row, DataForm form, qsizetype fromByte)
{
    // Received is the kind whose bytes grow after the row is made. For another kind, or from byte
    // 0, the result is the whole text and not an addition to an earlier one.
    if (fromByte <= 0 || row.kind != TrafficKind::Received)
        return dataText(row, form);
    if (form == DataForm::Hex)
        return hexText(row, fromByte, row.bytes.size());
    // sliced needs a position no further than the end; the minimum keeps to that and gives an
    // empty text when nothing is new.
    return RenderTraffic(row.bytes.sliced(std::min(fromByte, row.bytes.size())));
}

QString lostText(qint64 count)
{
    return (count == 1 ? QStringLiteral("se perdió 1 byte")
                       : QStringLiteral("se perdieron %1 bytes").arg(count))
           + QStringLiteral(": la impresora envió más de lo que la consola alcanza a leer");
}

QString checkText(const TrafficRow &row)
{
    if (row.kind == TrafficKind::Sent && row.sequenceByte)
        return QStringLiteral("secuencia %1").arg(*row.sequenceByte);
    if (row.kind == TrafficKind::Received)
        return verdictText(row.replyVerdict());
    if (row.kind == TrafficKind::NotSent || row.kind == TrafficKind::NotWritten)
        return row.note;
    if (row.kind == TrafficKind::SentInPart || row.kind == TrafficKind::WrittenInPart)
        return partlySentText(row.left, row.bytes.size());
    return {};
}

QString rowLine(const TrafficRow &row, DataForm form)
{
    // The data goes in whole, without the table's limit. A tab or line break in a caption or
    // message would shift the columns or split the row, hence plain.
    return timeText(row) + QLatin1Char('\t') + plain(directionText(row)) + QLatin1Char('\t')
           + plain(dataText(row, form)) + QLatin1Char('\t') + checkText(row);
}

QString headerLine(const HistoryFileHeader &header, qint64 droppedRows)
{
    // One arg call fills the three places at once, so a "%2" inside the version stays as it is
    // instead of being replaced by the next value.
    QString line =
        QStringLiteral("Historial del tráfico\tversion: %1\tinicio: %2\tpuerto: %3")
            .arg(plain(header.version.isEmpty() ? QStringLiteral("ver") : header.version),
                 header.started.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                 plain(header.port.isEmpty() ? QStringLiteral("ninguno") : header.port));
    if (droppedRows > 0)
        line += QStringLiteral("\tfilas descartadas: %1").arg(droppedRows);
    return line;
}

QByteArray historyFile(const TrafficHistory &history, const HistoryFileHeader &header,
                       DataForm form)
{
    QByteArray file = headerLine(header, history.droppedRows()).toUtf8();
    file.append('\n');
    for (qsizetype i = 0; i < history.size(); ++i) {
        file.append(rowLine(history.row(i), form).toUtf8());
        file.append('\n');
    }
    return file;
}

} // namespace fiscal
