/*
 * Cuts the console's byte stream into frames and unframed service strings and produces the reply
 * bytes and log lines for them. feed() appends to m_buffer and process() consumes it from the
 * front; each frame goes through answer(), which settles the refusal reason, asks replyPayload()
 * for the body, wraps it with buildFrame() and lets faulted() alter the result. What cannot be
 * resolved yet stays in m_buffer, so the caller has to call flush() once the line has been quiet
 * for a while. The next Z number advances while the body is built, before any fault is applied.
 */
#include "printercore.h"

#include <QList>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace fiscal::sim {

namespace {

// A frame larger than this never comes from the console; an unresolved buffer
// this long is noise and is dropped, which also bounds the frame search.
constexpr qsizetype kMaxBuffered = 8192;

// Made-up status words. The first says the printer is online with paper; the
// second is the fiscal status, whose top bit marks a refused command.
constexpr const char *kPrinterWord = "0600";
constexpr quint16 kFiscalOk = 0x0000;
// Combined with one reason bit from below, so a bad checksum goes out as "8001" and a bad field as
// "8008".
constexpr quint16 kFiscalError = 0x8000;
constexpr quint16 kFiscalBadChecksum = 0x0001;
constexpr quint16 kFiscalBadSequence = 0x0002;
constexpr quint16 kFiscalUnknownCommand = 0x0004;
constexpr quint16 kFiscalBadField = 0x0008;

struct ServiceString {
    QByteArrayView bytes;
    const char *name;
};

// Unframed strings the console writes for the service buttons; the printer
// acts on them without answering.
const std::array<ServiceString, 4> kServiceStrings{{
    {QByteArrayView("\x07\x08\x09\x0A\x0B\x0C\x0D\x0E", 8), "Reset"},
    {QByteArrayView("SS"), "INT S"},
    {QByteArrayView("RR"), "INT R"},
    {QByteArrayView("QQ"), "INT Q"},
}};

struct Command {
    uchar code;
    const char *name;
};

// Membership decides whether a code is known: replyPayload() refuses a code missing here before
// its switch runs, so a new case there needs an entry here too.
const Command kCommands[] = {
    {'@', "abre documento"},
    {'A', "texto adicional"},
    {'B', "renglon"},
    {'C', "subtotal"},
    {'D', "pago o descuento"},
    {'E', "total o cierre"},
    {'H', "abre no fiscal"},
    {'I', "linea no fiscal"},
    {'J', "cierra no fiscal"},
    {'T', "codigo de barra"},
    {'9', "reporte X o Z"},
    {':', "memoria fiscal por fecha"},
    {';', "memoria fiscal por numero"},
    {'8', "estatus fiscal"},
    {'Y', "lee reloj"},
    {'X', "cambio de fecha"},
    {'K', "cortar papel"},
    {'{', "gaveta"},
    {'P', "avance de linea"},
    {'U', "logo"},
    {'Q', "display"},
    {'V', "voltea cheque"},
    {'r', "cambia tasa"},
    {'q', "linea de encabezado"},
    {']', "linea de pie"},
    {'^', "linea P"},
    {0x80, "serial"},
    {0x81, "tipo contribuyente"},
    {0x82, "registro"},
    {0x83, "certifica"},
    {0x91, "fiscaliza"},
    {0xA0, "slip on"},
    {0xA1, "slip off"},
    {0xAA, "cheque 1"},
    {0xAB, "endoso"},
    {0xAC, "cheque 2"},
    {0xB8, "envia estatus"},
    {0xB9, "envia peticion"},
    {0xBA, "memoria auditoria"},
    {0xBB, "envia pass"},
    {0xBC, "enviar Z"},
    {0xBD, "wifi status o int aud"},
    {0xBE, "set wifi"},
    {0xBF, "ram clear o interv"},
    {0xC0, "clear wifi"},
    {0xC1, "set ip"},
    {0xC2, "constancia conexion"},
    {0xC3, "lista wifi"},
    {0xC4, "obtener ip"},
    {0xC5, "prueba conexion server"},
    {0xC6, "conectarse wifi"},
    {0xC7, "redes disponibles"},
    {0xC8, "set antena"},
    {0xCA, "comando remoto"},
};

const char *commandName(uchar code)
{
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [code](const Command &c) { return c.code == code; });
    return it == std::end(kCommands) ? nullptr : it->name;
}

// Commands whose last field is a password: the log shows it masked.
bool lastFieldIsSecret(uchar code)
{
    return code == 0xBB || code == 0xBE;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isUpperHex(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

struct FrameMatch {
    qsizetype length = 0; // 0: no complete frame with a good checksum
    // Counted from the start of the buffer, not of the frame. process() reads it just for a frame
    // starting at 0, where the two agree.
    qsizetype etx = 0;
};

// A payload may hold 0x02 and 0x03 itself, so every ETX is a candidate end:
// the frame ends at the first ETX whose checksum text follows it.
FrameMatch completeFrameAt(QByteArrayView buf, qsizetype start)
{
    if (buf.size() - start < 3)
        return {};
    // The sum starts with STX and the sequence byte and the loop begins after them, so a sequence
    // byte of 0x03 is not taken for the end of the frame.
    quint64 sum = uchar(buf[start]) + uchar(buf[start + 1]);
    for (qsizetype i = start + 2; i < buf.size(); ++i) {
        sum += uchar(buf[i]);
        if (buf[i] != kEtx)
            continue;
        // The bytes 02 20 4B 03 sum to 0x70, so "0070" has to follow; the match is at i = 3 and
        // the length is 3 + 1 + 4 = 8. A sum above 0xFFFF has a fifth digit, hence the real size
        // of the text in the length.
        const QByteArray expected = QByteArray::number(sum, 16).toUpper().rightJustified(4, '0');
        if (buf.sliced(i + 1).startsWith(expected))
            return {i + 1 + expected.size() - start, i};
    }
    return {};
}

// STX, a sequence byte, a payload, ETX and at least four hex digits up to the
// end: the shape of a frame whose checksum text is wrong. Returns the ETX
// position, or 0.
qsizetype frameShapeEtx(QByteArrayView candidate)
{
    if (candidate.size() < 7 || candidate[0] != kStx)
        return 0;
    for (qsizetype i = 2; i + 4 < candidate.size(); ++i) {
        if (candidate[i] != kEtx)
            continue;
        const QByteArrayView tail = candidate.sliced(i + 1);
        // Lower-case digits pass here though completeFrameAt() rejects them, so a frame with the
        // right sum written as "00af" is answered as a bad checksum.
        if (std::all_of(tail.begin(), tail.end(), isHexDigit))
            return i;
    }
    return 0;
}

enum class ServiceMatch { None, Prefix, Full };

// The strings start with different bytes, so at most one entry can match a non-empty buffer and
// the table's order does not matter.
std::pair<ServiceMatch, const ServiceString *> matchService(QByteArrayView buf)
{
    for (const ServiceString &s : kServiceStrings) {
        if (buf.startsWith(s.bytes))
            return {ServiceMatch::Full, &s};
        if (s.bytes.startsWith(buf))
            return {ServiceMatch::Prefix, &s};
    }
    return {ServiceMatch::None, nullptr};
}

QByteArray hexWord(quint16 value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(4, '0');
}

QByteArray joinFields(const QList<QByteArray> &fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += kFs;
        out += fields[i];
    }
    return out;
}

// Fields after the code byte; empty when the command carries none.
QList<QByteArray> fieldsOf(QByteArrayView payload)
{
    if (payload.size() < 2 || payload[1] != kFs)
        return {};
    return payload.sliced(2).toByteArray().split(kFs);
}

// Pads but does not cut: digits(127, 4) gives "0127", and a number wider than the width keeps all
// its digits.
QByteArray digits(int value, int width)
{
    return QByteArray::number(value).rightJustified(width, '0');
}

bool falls(int every, qint64 frame)
{
    // The first test switches the fault off at 0 and also keeps the modulo from dividing by zero.
    return every > 0 && frame % every == 0;
}

// The reply as the fault leaves it.
QByteArray faulted(ReplyFault fault, char sequence, QByteArrayView body, const QByteArray &reply)
{
    switch (fault) {
    case ReplyFault::None:
        break;
    case ReplyFault::Silent:
        return {};
    case ReplyFault::Garbage:
        return kGarbage.toByteArray();
    case ReplyFault::Checksum: {
        // The lowest bit of the sum flipped: the text keeps its length and never adds up.
        const QByteArrayView throughEtx = QByteArrayView(reply).first(2 + body.size() + 1);
        quint64 sum = 0;
        for (const char byte : throughEtx)
            sum += uchar(byte);
        return throughEtx.toByteArray()
               + QByteArray::number(sum ^ 1U, 16).toUpper().rightJustified(4, '0');
    }
    case ReplyFault::Sequence: {
        // Sequence 69 becomes 70 and 70 wraps to 32, so a byte from the valid range stays in it
        // but differs from the frame's. buildFrame() sums the new byte, so the checksum of this
        // reply adds up.
        const auto other = uchar(sequence) == kSequenceMax ? kSequenceMin : uchar(sequence) + 1;
        return buildFrame(char(other), body);
    }
    }
    return reply;
}

} // namespace

// The order of the tests is the precedence. With silent at 2 and checksum at 3, frame 3 gets a
// wrong checksum, and frame 6, which falls on both, gets no reply.
ReplyFault faultFor(const FaultPlan &plan, qint64 frame)
{
    if (falls(plan.silent, frame))
        return ReplyFault::Silent;
    if (falls(plan.garbage, frame))
        return ReplyFault::Garbage;
    if (falls(plan.checksum, frame))
        return ReplyFault::Checksum;
    if (falls(plan.sequence, frame))
        return ReplyFault::Sequence;
    return ReplyFault::None;
}

// printersim.cpp also builds its option names from these texts, so a changed name here renames the
// "--fault-" option.
QString faultName(ReplyFault fault)
{
    switch (fault) {
    case ReplyFault::None:
        break;
    case ReplyFault::Silent:
        return QStringLiteral("silent");
    case ReplyFault::Garbage:
        return QStringLiteral("garbage");
    case ReplyFault::Checksum:
        return QStringLiteral("checksum");
    case ReplyFault::Sequence:
        return QStringLiteral("sequence");
    }
    return QStringLiteral("none");
}

// Works from the top bit down, without a table. The ASCII text "123456789" gives 0x29B1, the usual
// check value for this CRC.
quint16 crc16CcittFalse(QByteArrayView bytes)
{
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        crc ^= quint16(uchar(byte) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QByteArray rateGuardCode(QDate date, QByteArrayView t1, QByteArrayView t2, QByteArrayView t3)
{
    // The console joins "aa" (year - 2000, three digits from 2100 on), "mm"
    // and "dd" and takes the first four digits.
    const QByteArray joined =
        digits(date.year() - 2000, 2) + digits(date.month(), 2) + digits(date.day(), 2);
    // With "aa" 25 and "mm" 03 the bytes 02 05 00 03 go in, the values and not the characters. A
    // three-digit "aa" such as 100 leaves room for just the first digit of the month.
    QByteArray input;
    for (qsizetype i = 0; i < 4; ++i)
        input += char(joined[i] - '0');
    // Rates go in as characters, unlike the date: "16" adds 0x31 0x36 0x00 0x00. Bytes after the
    // fourth have no effect on the code.
    for (const QByteArrayView rate : {t1, t2, t3})
        for (qsizetype i = 0; i < 4; ++i)
            input += i < rate.size() ? rate[i] : '\0';
    return hexWord(crc16CcittFalse(input));
}

QByteArray checksumText(QByteArrayView throughEtx)
{
    quint64 sum = 0;
    for (const char byte : throughEtx)
        sum += uchar(byte);
    return QByteArray::number(sum, 16).toUpper().rightJustified(4, '0');
}

QByteArray buildFrame(char sequence, QByteArrayView payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 8);
    frame += kStx;
    frame += sequence;
    frame += payload;
    frame += kEtx;
    // Has to come last, as the sum covers what frame holds at this point, STX through ETX.
    frame += checksumText(frame);
    return frame;
}

QString renderBytes(QByteArrayView bytes)
{
    QString text;
    for (const char byte : bytes) {
        const auto b = uchar(byte);
        if (b == 0x02)
            text += QLatin1String("[STX]");
        else if (b == 0x03)
            text += QLatin1String("[ETX]");
        else if (b == 0x1C)
            text += QLatin1String("[FS]");
        else if (b == 0x20 || (b >= 0x2C && b <= 0x7A))
            text += QChar(b);
        else
            text += QLatin1Char('[') + QString::number(b) + QLatin1Char(']');
    }
    return text;
}

PrinterCore::PrinterCore(QByteArray serial, Clock clock)
    : m_serial(std::move(serial)), m_clock(std::move(clock))
{
}

PrinterOutput PrinterCore::feed(QByteArrayView in)
{
    PrinterOutput out;
    m_buffer += in;
    process(out);
    // Measured after process() has taken out what it could, so a long run of good frames is not
    // affected. With 8193 bytes left the whole rest goes, without a reply.
    if (m_buffer.size() > kMaxBuffered)
        skip(m_buffer.size(), QStringLiteral("too long for a frame"), out);
    return out;
}

PrinterOutput PrinterCore::flush()
{
    PrinterOutput out;
    if (m_buffer.isEmpty())
        return out;
    if (const qsizetype etx = frameShapeEtx(m_buffer)) {
        // The payload starts after STX and the sequence byte and ends before ETX, hence etx - 2
        // bytes.
        answer(m_buffer, QByteArrayView(m_buffer).sliced(2, etx - 2), Fault::BadChecksum, out);
        m_buffer.clear();
    } else {
        skip(m_buffer.size(), QStringLiteral("incomplete, line idle"), out);
    }
    return out;
}

void PrinterCore::skip(qsizetype count, const QString &why, PrinterOutput &out)
{
    // renderBytes() writes '%' as "[37]", so the rendered text cannot hold a "%2" that the chained
    // arg() calls would replace.
    out.log << QStringLiteral("skip %1  (%2 bytes, %3)")
                   .arg(renderBytes(m_buffer.first(count)))
                   .arg(count)
                   .arg(why);
    m_buffer.remove(0, count);
}

// Each pass removes at least one byte or returns, so the loop ends. A return leaves bytes whose
// meaning depends on what arrives next.
void PrinterCore::process(PrinterOutput &out)
{
    while (!m_buffer.isEmpty()) {
        if (m_buffer[0] != kStx) {
            const auto [match, service] = matchService(m_buffer);
            // A single "S" may still grow into "SS", so it waits for more bytes or for flush().
            if (match == ServiceMatch::Prefix)
                return;
            if (match == ServiceMatch::Full) {
                out.log << QStringLiteral("recv %1  (%2, no reply)")
                               .arg(renderBytes(service->bytes), QLatin1String(service->name));
                m_buffer.remove(0, service->bytes.size());
                continue;
            }
            // The first byte is known to start nothing. The run of noise grows until a byte that
            // could begin a frame or a service string: of "abSS" two bytes are skipped, and the
            // next pass takes "SS".
            qsizetype n = 1;
            while (n < m_buffer.size() && m_buffer[n] != kStx
                   && matchService(QByteArrayView(m_buffer).sliced(n)).first == ServiceMatch::None)
                ++n;
            skip(n, QStringLiteral("not a frame"), out);
            continue;
        }

        if (const FrameMatch m = completeFrameAt(m_buffer, 0); m.length > 0) {
            const QByteArrayView frame = QByteArrayView(m_buffer).first(m.length);
            answer(frame, frame.sliced(2, m.etx - 2), Fault::None, out);
            // frame points into m_buffer, so removal has to wait until answer() is done; the same
            // holds for the views below and in flush().
            m_buffer.remove(0, m.length);
            continue;
        }

        // No good frame starts here yet. Once a good frame starts further on,
        // the bytes before it will never become one: either a frame with a
        // wrong checksum, which is answered, or noise.
        qsizetype next = m_buffer.indexOf(kStx, 1);
        while (next > 0 && completeFrameAt(m_buffer, next).length == 0)
            next = m_buffer.indexOf(kStx, next + 1);
        // The first STX may still begin a good frame, so everything stays buffered until more
        // bytes, flush() or the limit in feed() settles it.
        if (next < 0)
            return;
        const QByteArrayView before = QByteArrayView(m_buffer).first(next);
        if (const qsizetype etx = frameShapeEtx(before)) {
            answer(before, before.sliced(2, etx - 2), Fault::BadChecksum, out);
            m_buffer.remove(0, next);
        } else {
            skip(next, QStringLiteral("not a frame"), out);
        }
    }
}

// Checks run in the order checksum, sequence, command, fields, and the first failure decides the
// status word. replyPayload() runs for a frame that passed the first two, so one refused there
// cannot advance the Z number. The reply carries the frame's own sequence byte, even one out of
// range, unless a sequence fault replaces it.
void PrinterCore::answer(QByteArrayView frame, QByteArrayView payload, Fault frameFault,
                         PrinterOutput &out)
{
    const char sequence = frame[1];
    const uchar code = payload.isEmpty() ? 0 : uchar(payload[0]);

    QString received;
    // Without a separator lastIndexOf() gives -1 and this becomes 0, the sign that there is no
    // last field to mask.
    const qsizetype secretFrom = payload.lastIndexOf(kFs) + 1;
    if (lastFieldIsSecret(code) && secretFrom > 0) {
        const qsizetype start = 2 + secretFrom;
        const qsizetype length = payload.size() - secretFrom;
        received = renderBytes(frame.first(start)) + QString(length, QLatin1Char('*'))
                   + renderBytes(frame.sliced(start + length));
    } else {
        received = renderBytes(frame);
    }

    Fault fault = frameFault;
    QString note;
    if (fault == Fault::None && (uchar(sequence) < kSequenceMin || uchar(sequence) > kSequenceMax))
        fault = Fault::BadSequence;
    QByteArray body;
    // Takes fault by reference, so a refusal found there reaches the switch below.
    if (fault == Fault::None)
        body = replyPayload(payload, fault, note);

    quint16 word = kFiscalOk;
    switch (fault) {
    case Fault::None:
        break;
    case Fault::BadChecksum:
        word = kFiscalError | kFiscalBadChecksum;
        note = QStringLiteral("checksum text should be %1")
                   .arg(QLatin1String(checksumText(frame.first(2 + payload.size() + 1))));
        break;
    case Fault::BadSequence:
        word = kFiscalError | kFiscalBadSequence;
        note = QStringLiteral("sequence byte %1 outside %2..%3")
                   .arg(uchar(sequence))
                   .arg(kSequenceMin)
                   .arg(kSequenceMax);
        break;
    case Fault::UnknownCommand:
        word = kFiscalError | kFiscalUnknownCommand;
        note = payload.isEmpty() ? QStringLiteral("empty payload")
                                 : QStringLiteral("unknown command code %1").arg(code);
        break;
    case Fault::BadField:
        word = kFiscalError | kFiscalBadField;
        break;
    }
    if (fault != Fault::None)
        body = joinFields({kPrinterWord, hexWord(word)});

    const QByteArray reply = buildFrame(sequence, body);
    // The counter is raised first, so the first frame is number 1. Refused frames count; noise and
    // service strings do not, as they do not pass through here.
    const ReplyFault injected = faultFor(m_faults, ++m_framesAnswered);
    const QByteArray sent = faulted(injected, sequence, body, reply);
    out.log << QStringLiteral("recv %1").arg(received);
    // A withheld reply is still logged, as the one the frame would have got.
    QString line =
        QStringLiteral("%1 %2  (%3%4)")
            .arg(injected == ReplyFault::Silent ? QLatin1String("drop") : QLatin1String("send"),
                 renderBytes(injected == ReplyFault::Silent ? reply : sent),
                 fault == Fault::None ? QString() : QStringLiteral("error: "), note);
    if (injected != ReplyFault::None)
        line +=
            QStringLiteral("  fault: %1, frame %2").arg(faultName(injected)).arg(m_framesAnswered);
    out.log << line;
    out.reply += sent;
}

// Returns the body with the fiscal word "0000" in second place, or sets fault and returns an empty
// body. note starts as the command's name and is replaced where there is more to say.
QByteArray PrinterCore::replyPayload(QByteArrayView payload, Fault &fault, QString &note)
{
    const char *name = payload.isEmpty() ? nullptr : commandName(uchar(payload[0]));
    if (!name) {
        fault = Fault::UnknownCommand;
        return {};
    }
    note = QString::fromLatin1(name);
    const auto code = uchar(payload[0]);
    const QList<QByteArray> fields = fieldsOf(payload);
    // Read once, so the date and time fields of one reply come from the same moment.
    const QDateTime now = m_clock();
    const QByteArray ok = hexWord(kFiscalOk);

    switch (code) {
    case 0x80:
        // The console takes the serial number as the third field after the
        // first separator and splits on blanks, so nothing before it holds one.
        return joinFields(
            {kPrinterWord, ok, now.date().toString(u"yyyyMMdd").toLatin1(), m_serial, "FW2.61"});
    case '9': {
        // value() gives an empty field when there is none, so a report command without a kind is
        // refused instead of read out of range.
        const QByteArray kind = fields.value(0);
        if (kind != "X" && kind != "Z") {
            fault = Fault::BadField;
            note = QStringLiteral("report kind must be X or Z");
            return {};
        }
        // Built before the counter moves, so the first Z report shows 0127 and the next 0128. An X
        // report shows the number without using it up.
        QByteArray report =
            joinFields({kPrinterWord, ok, kind, digits(m_nextZ, 4), digits(m_lastInvoice, 8),
                        digits(m_lastCreditNote, 8), now.toString(u"yyMMdd").toLatin1(),
                        now.toString(u"HHmm").toLatin1()});
        note = QStringLiteral("reporte %1 %2").arg(QLatin1String(kind)).arg(m_nextZ);
        if (kind == "Z")
            ++m_nextZ;
        return report;
    }
    case 'Y':
        return joinFields({kPrinterWord, ok, now.toString(u"yyMMdd").toLatin1(),
                           now.toString(u"HHmmss").toLatin1()});
    case '8':
        // The first field is echoed, and a missing one leaves an empty field, so the counters keep
        // their positions.
        return joinFields({kPrinterWord, ok, fields.value(0), digits(m_lastInvoice, 8),
                           digits(m_lastCreditNote, 8), digits(m_nextZ, 4)});
    case 0xC4:
        return joinFields(
            {kPrinterWord, ok, "192168001050", "255255255000", "192168001001", "008008008008"});
    case 'r': {
        // The order of the tests matters: the count protects fields[3], and the length test rules
        // out the empty text that isUpperHex() accepts.
        if (fields.size() != 4 || fields[3].size() != 4 || !isUpperHex(fields[3])) {
            fault = Fault::BadField;
            note = QStringLiteral("rate change needs three rates and a four-digit guard code");
            return {};
        }
        // A console started just before a month ended still sends last
        // month's digits; that is not worth a refusal.
        const QDate today = now.date();
        // Today's month is tried first, then the one before and the one after. addMonths()
        // shortens a day the target month lacks, so from the 31st it does not slip into a third
        // month.
        for (const int months : {0, -1, 1})
            if (rateGuardCode(today.addMonths(months), fields[0], fields[1], fields[2])
                == fields[3])
                return joinFields({kPrinterWord, ok});
        fault = Fault::BadField;
        note = QStringLiteral("guard code %1 does not match, expected %2")
                   .arg(QLatin1String(fields[3]),
                        QLatin1String(rateGuardCode(today, fields[0], fields[1], fields[2])));
        return {};
    }
    default:
        return joinFields({kPrinterWord, ok});
    }
}

} // namespace fiscal::sim
