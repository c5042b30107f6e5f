#include "sequences/sequencefile.h"

#include "base/outsidetext.h"
#include "base/protocol.h"
#include "sequences/readableform.h"

#include <QStringDecoder>

#include <algorithm>

namespace fiscal {

namespace {

constexpr QChar kTab = u'\t';
constexpr QChar kComment = u'#';
constexpr QLatin1StringView kPasswordToken("[clave]");
// A caption, a payload and the options, each at most once (campoN and guardar once per field
// and name): a line with more columns than this is noise.
constexpr qsizetype kMinColumns = 2;
constexpr qsizetype kMaxColumns = 64;

// Printed first in every file, so that someone who opens it knows what it is.
constexpr QStringView kHeader(
    u"# Secuencia de fiscal-console: un paso por línea, leyenda TAB carga [TAB opción]...\n"
    u"# La carga va como la muestra \"Enviado\", salvo \"[\", que se escribe [91]; {nombre} es "
    u"un valor guardado antes (guardar=N:nombre); [clave] y [clave:nombre] son claves, que se "
    u"piden al ejecutar.\n"
    u"# Opciones: espera=MS, max=MS, estado=TEXTO, error=TEXTO, campoN=TEXTO, "
    u"campoN~EXPRESIÓN, guardar=N:nombre, flujo=clave, sin trama.\n");

// Reads the option columns into step; the problem, or an empty text.
QString parseOptions(const QList<QStringView> &columns, SequenceStep &step)
{
    QStringList seen;
    for (qsizetype i = kMinColumns; i < columns.size(); ++i) {
        const QStringView option = columns[i].trimmed();
        if (option.isEmpty())
            return QStringLiteral("la columna %1 está vacía").arg(i + 1);
        if (QString problem = parseOptionColumn(option, step, seen); !problem.isEmpty())
            return problem;
    }
    return optionsConflict(step);
}

// The step on one line, or the problem.
std::optional<SequenceStep> parseLine(QStringView line, QString &problem)
{
    const QList<QStringView> columns = line.split(kTab);
    if (columns.size() < kMinColumns || columns.size() > kMaxColumns) {
        problem = QStringLiteral("se esperan de %1 a %2 columnas separadas por tabulador "
                                 "(leyenda, carga y opciones), hay %3")
                      .arg(kMinColumns)
                      .arg(kMaxColumns)
                      .arg(columns.size());
        return std::nullopt;
    }
    SequenceStep step;
    step.caption = sequenceCaption(columns[0].toString());
    if (step.caption.isEmpty()) {
        problem = QStringLiteral("falta la leyenda (la primera columna está vacía)");
        return std::nullopt;
    }
    if (columns[1].isEmpty()) {
        problem = QStringLiteral("falta la carga (la segunda columna está vacía): un paso "
                                 "tiene que enviar algo");
        return std::nullopt;
    }
    ReadableColumn payload = parseReadable(columns[1], ReadableKind::Payload);
    if (!payload.problem.isEmpty()) {
        problem = payload.problem;
        return std::nullopt;
    }
    step.payload = std::move(payload.bytes);
    step.placeholders = std::move(payload.placeholders);
    step.password = payload.secret.has_value();
    step.secret = payload.secret.value_or(QString());
    problem = parseOptions(columns, step);
    if (!problem.isEmpty())
        return std::nullopt;
    return step;
}

// True for an empty line as well. A TAB is content: a line holding one TAB alone reads as a step
// with empty caption and payload, which is how writeSequence() writes such a step.
bool blank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' '; });
}

} // namespace

QString SequenceError::message() const
{
    return QStringLiteral("línea %1: %2").arg(line).arg(problem);
}

QString sequenceCaption(const QString &text)
{
    // Through UTF-8 and back, as the caption goes through the file: a lone surrogate becomes
    // what the encoder writes for it. A leading U+FEFF is a character here, as on any line but
    // the first, not a mark to drop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString caption = decoder.decode(text.toUtf8());
    // Control characters become spaces before trimming, so those at the ends vanish too: TAB
    // "Reporte" LF "X" gives "Reporte X". Running it again changes nothing, which lets captions be
    // normalised both when a step is built and when it is written.
    for (QChar &c : caption)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return caption.trimmed();
}

QString payloadText(const SequenceStep &step)
{
    QString text;
    text.reserve(step.payload.size() * 2 + kPasswordToken.size());
    qsizetype from = 0;
    for (const ValuePlaceholder &placeholder : step.placeholders) {
        const qsizetype at = std::clamp(placeholder.at, from, step.payload.size());
        text += fileForm(QByteArrayView(step.payload).sliced(from, at - from));
        text += u'{' + placeholder.name + u'}';
        from = at;
    }
    text += fileForm(QByteArrayView(step.payload).sliced(from));
    text += secretToken(step);
    return text;
}

QString secretToken(const SequenceStep &step)
{
    if (!step.password)
        return {};
    if (step.secret.isEmpty())
        return kPasswordToken;
    return QStringLiteral("[clave:") + step.secret + u']';
}

QString secretName(const SequenceStep &step)
{
    if (!step.password)
        return {};
    return step.secret.isEmpty() ? QStringLiteral("clave") : step.secret;
}

QString stepProblem(const SequenceStep &step)
{
    if (step.payload.isEmpty() && step.placeholders.isEmpty() && !step.password)
        return QStringLiteral("la carga está vacía: un paso tiene que enviar algo");
    return {};
}

QString writeSequence(const QList<SequenceStep> &steps)
{
    QString text = kHeader.toString();
    for (const SequenceStep &step : steps) {
        QString caption = sequenceCaption(step.caption);
        if (caption.isEmpty())
            caption = kNoCaption.toString();
        // A caption starting with "#" would turn the line into a comment; the space before it
        // is dropped again when the caption is read.
        if (caption.startsWith(kComment))
            text += u' ';
        text += caption;
        text += kTab;
        text += payloadText(step);
        for (const QString &option : optionColumns(step)) {
            text += kTab;
            text += option;
        }
        text += u'\n';
    }
    return text;
}

ParseResult parseSequence(const QByteArray &utf8)
{
    ParseResult result;
    QByteArrayView rest(utf8);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    // LF ends a line, with a CR before it or not; a file without any LF is one of CR ends. A CR
    // elsewhere in a file of LF ends is a character of its line, which a payload refuses.
    const char end = rest.contains('\n') ? '\n' : '\r';
    int number = 0;
    while (!rest.isEmpty()) {
        ++number;
        const qsizetype at = rest.indexOf(end);
        QByteArrayView bytes = at < 0 ? rest : rest.first(at);
        rest = at < 0 ? QByteArrayView() : rest.sliced(at + 1);
        if (end == '\n' && bytes.endsWith('\r'))
            bytes.chop(1);

        const auto fail = [&](QString problem) {
            result.steps.clear();
            result.error = SequenceError{number, std::move(problem)};
            return result;
        };
        // Checked on the line's own bytes: a sequence cut at the line's end is no more UTF-8
        // than a stray byte in its middle.
        if (!bytes.isValidUtf8())
            return fail(QStringLiteral("el texto no es UTF-8"));
        // A byte order mark further on is a character of the line, not a mark to drop.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom
                                                         | QStringDecoder::Flag::Stateless);
        const QString line = decoder.decode(bytes);
        if (decoder.hasError())
            return fail(QStringLiteral("el texto no es UTF-8"));
        if (line.startsWith(kComment) || blank(line))
            continue;
        QString problem;
        std::optional<SequenceStep> step = parseLine(line, problem);
        if (!step)
            return fail(std::move(problem));
        result.steps.append(std::move(*step));
    }
    return result;
}

std::optional<SequenceStep> stepFromSentFrame(const QString &caption, const QByteArray &frame,
                                              qsizetype payloadLength, qsizetype maskLength)
{
    const qsizetype payloadStart = 2;
    // The length tests come first so that the indexing stays within the frame: with payloadLength
    // 5 at least 8 bytes are needed and ETX must be at index 7. The checksum after it is not
    // examined.
    if (payloadLength < 0 || frame.size() < payloadStart + payloadLength + 1
        || frame[0] != protocol::STX || frame[payloadStart + payloadLength] != protocol::ETX)
        return std::nullopt;
    // With 10 payload bytes and a mask of 4, the first 6 are kept; a mask of 12 is cut to 10 and
    // leaves an empty payload with the password mark.
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, payloadLength);
    SequenceStep step;
    step.caption = sequenceCaption(caption);
    step.payload = frame.mid(payloadStart, payloadLength - masked);
    step.password = masked > 0;
    return step;
}

SequenceStep stepFromWrite(const QString &caption, const QByteArray &bytes)
{
    SequenceStep step;
    step.caption = sequenceCaption(caption);
    step.payload = bytes;
    step.framed = false;
    return step;
}

FilledPayload fillPassword(const SequenceStep &step, const QByteArray &password)
{
    if (!step.password)
        return {step.payload, 0};
    // With 3 payload bytes and a 4-byte password this gives 7 bytes and a mask of 4. The payload
    // now holds the password in clear, so the mask length has to go along wherever it is echoed or
    // recorded.
    return {step.payload + password, password.size()};
}

} // namespace fiscal
