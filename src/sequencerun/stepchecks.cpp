/*
 * Takes a reply apart into fields, judges them, keeps some as named values and builds later
 * payloads from those values. replyFields comes first, since the checks and captures work on its
 * list; on the way out, fillValues comes before fillSecret, so that the secret stays last.
 * Failures are returned as text for the operator, and an empty text means success.
 */
#include "sequencerun/stepchecks.h"

#include "base/protocol.h"
#include "link/traffic.h"

#include <QRegularExpression>

namespace fiscal {

namespace {

// A field's readable form longer than this is cut in a verdict, so that it stays one line.
constexpr qsizetype kMaxShownField = 80;

QString shown(const QByteArray &bytes)
{
    QString text = RenderTraffic(bytes);
    // The cut keeps 80 characters and adds the ellipsis, so a cut text has 81.
    if (text.size() > kMaxShownField)
        text = text.first(kMaxShownField) + QChar(u'…');
    return text;
}

QString fieldCount(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 campo") : QStringLiteral("%1 campos").arg(count);
}

// "estado", "error", "campo 3".
QString fieldName(const ReplyCheck &check)
{
    switch (check.kind) {
    case ReplyCheck::Kind::Status:
        return QStringLiteral("estado");
    case ReplyCheck::Kind::Error:
        return QStringLiteral("error");
    case ReplyCheck::Kind::Equals:
    case ReplyCheck::Kind::Matches:
        break;
    }
    return QStringLiteral("campo %1").arg(check.field);
}

// The status and the error word read as themselves ("0600"); other fields in quotes, since
// they may hold spaces.
QString value(const ReplyCheck &check, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("vacío");
    if (check.kind == ReplyCheck::Kind::Status || check.kind == ReplyCheck::Kind::Error)
        return shown(bytes);
    return QStringLiteral("«%1»").arg(shown(bytes));
}

QString expectation(const ReplyCheck &check)
{
    if (check.kind == ReplyCheck::Kind::Matches)
        return QStringLiteral("se esperaba que cumpla %1").arg(check.pattern);
    return QStringLiteral("se esperaba %1").arg(value(check, check.expected));
}

} // namespace

QList<QByteArray> replyFields(QByteArrayView reply)
{
    // The shortest frame is three bytes: STX, sequence byte and ETX. It gives one empty field, not
    // an empty list, because split returns the whole input when it finds no separator.
    if (reply.size() < 3 || reply.front() != protocol::STX)
        return {};
    // Index 1 is the sequence byte, whatever its value.
    const qsizetype etx = reply.indexOf(protocol::ETX, 2);
    if (etx < 0)
        return {};
    // Bytes from the ETX on are left out: STX, sequence byte, "0600", FS, "12", ETX and a checksum
    // give "0600" and "12".
    return reply.sliced(2, etx - 2).toByteArray().split(protocol::FS);
}

QString checkFailure(const ReplyCheck &check, const QList<QByteArray> &fields)
{
    // Fields are numbered from 1, so field 0 becomes index -1 and is reported as absent instead of
    // being read.
    const qsizetype index = check.field - 1;
    if (index < 0 || index >= fields.size())
        return QStringLiteral("%1 ausente (la respuesta tiene %2), %3")
            .arg(fieldName(check), fieldCount(fields.size()), expectation(check));
    const QByteArray &field = fields[index];
    if (check.kind == ReplyCheck::Kind::Matches) {
        // The pattern runs on the whole readable form, not the text cut for display, and may match
        // anywhere in it unless it has its own anchors. An invalid pattern fails the check. The
        // other kinds compare raw bytes exactly.
        const QRegularExpression expression(check.pattern);
        if (expression.isValid() && expression.match(RenderTraffic(field)).hasMatch())
            return {};
    } else if (field == check.expected) {
        return {};
    }
    return QStringLiteral("%1 %2, %3")
        .arg(fieldName(check), value(check, field), expectation(check));
}

QString firstFailedCheck(const QList<ReplyCheck> &checks, const QList<QByteArray> &fields)
{
    for (const ReplyCheck &check : checks) {
        QString failure = checkFailure(check, fields);
        if (!failure.isEmpty())
            return failure;
    }
    return {};
}

QString slowNote(std::chrono::milliseconds elapsed, std::chrono::milliseconds max)
{
    // The limit itself still passes: with max 1000, 1000 ms gives no note and 1001 ms gives one.
    if (elapsed <= max)
        return {};
    return QStringLiteral("%1 ms, máximo %2").arg(elapsed.count()).arg(max.count());
}

CapturedValues captureValues(const QList<ValueCapture> &captures, const QList<QByteArray> &fields)
{
    CapturedValues captured;
    for (const ValueCapture &capture : captures) {
        const qsizetype index = capture.field - 1;
        if (index < 0 || index >= fields.size()) {
            // All or nothing: values already taken from earlier captures are dropped, so a caller
            // never stores part of a step's set.
            captured.values.clear();
            captured.problem = QStringLiteral("campo %1 ausente (la respuesta tiene %2): no se "
                                              "guarda {%3}")
                                   .arg(capture.field)
                                   .arg(fieldCount(fields.size()), capture.name);
            return captured;
        }
        captured.values.append({capture.name, fields[index]});
    }
    return captured;
}

FilledValues fillValues(const SequenceStep &step, const StepValues &values)
{
    if (step.placeholders.isEmpty())
        return {step.payload, {}};
    FilledValues filled;
    qsizetype from = 0;
    // Copies the payload piece by piece: the bytes up to each placeholder, then its value. Payload
    // "AB" with a placeholder at 1 and value "xy" gives "AxyB". Offsets refer to the original
    // payload, so inserted values do not shift them.
    for (const ValuePlaceholder &placeholder : step.placeholders) {
        const auto value = values.constFind(placeholder.name);
        if (value == values.cend())
            return {{}, QLatin1Char('{') + placeholder.name + QLatin1Char('}')};
        // Clamping keeps the slice within bounds if an offset lies past the end or before the
        // previous one. Two placeholders at the same offset put their values side by side, in list
        // order.
        const qsizetype at = std::clamp(placeholder.at, from, step.payload.size());
        filled.payload += QByteArrayView(step.payload).sliced(from, at - from);
        filled.payload += *value;
        from = at;
    }
    filled.payload += QByteArrayView(step.payload).sliced(from);
    return filled;
}

FilledPayload fillSecret(const SequenceStep &step, const QByteArray &payload,
                         const QByteArray &secret)
{
    // Without the mark the secret is ignored, even if one was given, and nothing is masked.
    if (!step.password)
        return {payload, 0};
    // The mask length counts from the end, so the secret must stay last: 10 payload bytes and a
    // 6-byte secret give 16 bytes, the last 6 masked.
    return {payload + secret, secret.size()};
}

} // namespace fiscal
