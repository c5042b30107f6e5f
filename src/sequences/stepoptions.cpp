/*
 * Translates between the option columns of a sequence line and the fields of a SequenceStep, in
 * both directions. parseOptionColumn() takes one column, recognises it by its prefix and stores
 * the value in the step; optionColumns() writes a step's options back as columns. The parsing
 * functions return an empty text on success and otherwise the problem in Spanish. They share the
 * list seen, which holds the keys already used on the line, so the caller passes the same list for
 * all the columns of a line and an empty one for the next. optionsConflict() looks at the finished
 * step, since columns may come in any order.
 */
#include "sequences/stepoptions.h"

#include "base/outsidetext.h"
#include "base/protocol.h"
#include "sequences/readableform.h"
#include "sequences/sequencefile.h"

#include <QRegularExpression>

#include <algorithm>

namespace fiscal {

namespace {

constexpr QLatin1StringView kTimeoutOption("espera=");
constexpr QLatin1StringView kMaxOption("max=");
// The one option without a value: it is compared as a whole column, not as a prefix.
constexpr QLatin1StringView kUnframedOption("sin trama");
constexpr QLatin1StringView kStatusOption("estado=");
constexpr QLatin1StringView kErrorOption("error=");
// No "=" here, because the field number comes between the word and its "=" or "~".
constexpr QLatin1StringView kFieldOption("campo");
constexpr QLatin1StringView kCaptureOption("guardar=");
constexpr QLatin1StringView kFlowOption("flujo=");
constexpr QLatin1StringView kPasswordFlow("clave");

// ASCII digits only; QChar::isDigit() would also let in the digits of other scripts. An empty text
// is not a number.
bool allDigits(QStringView text)
{
    return !text.isEmpty()
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A number of digits from 1 to max, or nothing; leading zeros are allowed.
std::optional<qint64> boundedNumber(QStringView text, qint64 min, qint64 max)
{
    if (!allDigits(text))
        return std::nullopt;
    qsizetype zeros = 0;
    // Stops before the last digit, so "000" is cut to "0" and then refused by the range, and
    // "0050" is cut to "50".
    while (zeros + 1 < text.size() && text[zeros] == u'0')
        ++zeros;
    const QStringView digits = text.sliced(zeros);
    // More digits than the bound has is past it, however long.
    if (digits.size() > QString::number(max).size())
        return std::nullopt;
    const qint64 value = digits.toLongLong();
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

// Shared by "espera=" and "max=", which have the same range; what is the name the operator reads.
QString millisecondsProblem(QStringView what, QStringView option)
{
    return QStringLiteral("%1 no válida: %2 (milisegundos, de %3 a %4)")
        .arg(what, quoteOutside(option))
        .arg(kMinStepTimeout.count())
        .arg(kMaxStepTimeout.count());
}

QString fieldRange()
{
    return QStringLiteral("de 1 a %1").arg(kMaxReplyField);
}

// A value as the file writes it: a space at either end as "[32]", since the columns of options
// are read without the spaces around them.
QString valueForm(const QByteArray &bytes)
{
    QString text = fileForm(bytes);
    // Only the outermost space at each end needs the escape: " a b " becomes "[32]a b[32]". A
    // value of one space becomes "[32]" here and no longer ends in a space, so it is not replaced
    // twice.
    if (text.startsWith(u' '))
        text.replace(0, 1, QStringLiteral("[32]"));
    if (text.endsWith(u' '))
        text.replace(text.size() - 1, 1, QStringLiteral("[32]"));
    return text;
}

// The bytes of an estado=, error= or campoN= value, or the problem.
QString parseValue(QStringView option, QStringView value, QByteArray &bytes)
{
    const ReadableColumn read = parseReadable(value, ReadableKind::Value);
    if (!read.problem.isEmpty())
        return QStringLiteral("%1: %2").arg(shownToken(option), read.problem);
    // FS separates the fields of a reply, so a check that expects it inside one field could not be
    // met. bytes is set only after this test and stays as it was on a problem.
    if (read.bytes.contains(protocol::FS))
        return QStringLiteral("%1: un campo no contiene [FS], que separa los campos")
            .arg(shownToken(option));
    bytes = read.bytes;
    return {};
}

QString parsePattern(QStringView option, QStringView pattern, QString &kept)
{
    if (pattern.isEmpty())
        return QStringLiteral("%1: falta la expresión").arg(shownToken(option));
    // Control characters must be written as an escape so that the pattern stays readable text on
    // one line. The message quotes only the part before the pattern ("campo4~"), which works
    // because pattern is the tail of option. For U+0007 it shows "U+0007" and suggests "\x{7}".
    for (const QChar c : pattern) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("%1: la expresión tiene un carácter de control (U+%2); "
                                  "escríbalo \\x{%3}")
                .arg(shownToken(option.first(option.size() - pattern.size())),
                     QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'),
                     QString::number(c.unicode(), 16).toUpper());
    }
    // Compiled only to find out whether it is valid. The step keeps the text itself, so the
    // pattern is written back just as it was read. The error offset counts from 0 and the
    // operator's position from 1.
    const QRegularExpression expression(pattern.toString());
    if (!expression.isValid())
        return QStringLiteral("%1: expresión no válida: %2 (en la posición %3)")
            .arg(shownToken(option), expression.errorString())
            .arg(expression.patternErrorOffset() + 1);
    kept = pattern.toString();
    return {};
}

// "campoN=..." or "campoN~...".
QString parseFieldCheck(QStringView option, SequenceStep &step, QStringList &seen)
{
    const QStringView rest = option.sliced(kFieldOption.size());
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9')
        ++digits;
    const bool equals = digits < rest.size() && rest[digits] == u'=';
    const bool matches = digits < rest.size() && rest[digits] == u'~';
    // Refuses "campo=1", which has no number, and "campo4", which has no mark. Past this point
    // exactly one of equals and matches is true.
    if (digits == 0 || (!equals && !matches))
        return QStringLiteral("opción no válida: %1 (campoN=TEXTO o campoN~EXPRESIÓN, N %2)")
            .arg(shownToken(option), fieldRange());
    const std::optional<qint64> field = boundedNumber(rest.first(digits), 1, kMaxReplyField);
    if (!field)
        return QStringLiteral("campo fuera de rango: %1 (%2)")
            .arg(shownToken(option), fieldRange());
    // The key uses the parsed number, so "campo04=" repeats "campo4=". The mark is part of it, so
    // one field may have both a "=" and a "~" check. "estado=" has a key of its own and does not
    // clash with "campo1=".
    const QString key = QStringLiteral("campo%1%2").arg(*field).arg(equals ? u'=' : u'~');
    if (seen.contains(key))
        return QStringLiteral("opción repetida: %1").arg(shownToken(option));
    seen.append(key);

    ReplyCheck check;
    check.field = int(*field);
    const QStringView value = rest.sliced(digits + 1);
    if (equals) {
        check.kind = ReplyCheck::Kind::Equals;
        if (QString problem = parseValue(option, value, check.expected); !problem.isEmpty())
            return problem;
    } else {
        check.kind = ReplyCheck::Kind::Matches;
        if (QString problem = parsePattern(option, value, check.pattern); !problem.isEmpty())
            return problem;
    }
    step.checks.append(std::move(check));
    return {};
}

// For "guardar=4:serie" the first colon gives field 4 and the name "serie". Without a colon the
// name is empty, and with nothing before it there is no field; both are refused below. A second
// colon would fall into the name, where isValueName() refuses it.
QString parseCapture(QStringView option, SequenceStep &step, QStringList &seen)
{
    const QStringView rest = option.sliced(kCaptureOption.size());
    const qsizetype colon = rest.indexOf(u':');
    const std::optional<qint64> field =
        colon > 0 ? boundedNumber(rest.first(colon), 1, kMaxReplyField) : std::nullopt;
    const QStringView name = colon >= 0 ? rest.sliced(colon + 1) : QStringView();
    if (!field || !isValueName(name))
        return QStringLiteral("opción no válida: %1 (guardar=N:nombre, N %2; el nombre: letras, "
                              "cifras y _, una letra primero, hasta %3)")
            .arg(shownToken(option), fieldRange())
            .arg(kMaxValueName);
    // The key is the name, not the field: one field may be kept under two names, but two captures
    // of a step may not write the same name.
    const QString key = QStringLiteral("guardar:") + name.toString();
    if (seen.contains(key))
        return QStringLiteral("nombre repetido en guardar: %1").arg(name);
    seen.append(key);
    step.captures.append({int(*field), name.toString()});
    return {};
}

// Takes a key once per line.
bool once(QStringList &seen, const QString &key)
{
    if (seen.contains(key))
        return false;
    seen.append(key);
    return true;
}

} // namespace

bool isValueName(QStringView name)
{
    // The empty test must come before front(), which needs a character. Letters are Unicode ones,
    // so "año" is a name, while "_a" and "4a" are not.
    if (name.isEmpty() || name.size() > kMaxValueName || !name.front().isLetter())
        return false;
    // Works on UTF-16 units, so a letter written as a surrogate pair is refused; the length limit
    // counts the same units.
    return std::all_of(name.begin(), name.end(),
                       [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
}

// The reverse of the check parsing. Status and Error are written without a number, since their
// fields are fixed at 1 and 2 when read.
QString checkOptionText(const ReplyCheck &check)
{
    switch (check.kind) {
    case ReplyCheck::Kind::Status:
        return kStatusOption + valueForm(check.expected);
    case ReplyCheck::Kind::Error:
        return kErrorOption + valueForm(check.expected);
    case ReplyCheck::Kind::Equals:
        return QStringLiteral("campo%1=").arg(check.field) + valueForm(check.expected);
    case ReplyCheck::Kind::Matches:
        break;
    }
    // The pattern goes out as it is, not through valueForm(): its "[" is regular expression
    // syntax, and turning it into "[91]" would change what it matches.
    return QStringLiteral("campo%1~").arg(check.field) + check.pattern;
}

QString captureOptionText(const ValueCapture &capture)
{
    return kCaptureOption + QString::number(capture.field) + u':' + capture.name;
}

// The columns come out in a fixed order whatever order they were read in. Checks and captures keep
// their own order, because it counts when two steps are compared.
QStringList optionColumns(const SequenceStep &step)
{
    QStringList columns;
    // Clamped because parseOptionColumn() refuses a number outside the range: 0 ms is written as
    // "espera=1" and 700000 ms as "espera=600000".
    if (step.timeout)
        columns.append(
            kTimeoutOption
            + QString::number(std::clamp(*step.timeout, kMinStepTimeout, kMaxStepTimeout).count()));
    if (step.maxElapsed)
        columns.append(kMaxOption
                       + QString::number(
                           std::clamp(*step.maxElapsed, kMinStepTimeout, kMaxStepTimeout).count()));
    for (const ReplyCheck &check : step.checks)
        columns.append(checkOptionText(check));
    for (const ValueCapture &capture : step.captures)
        columns.append(captureOptionText(capture));
    if (step.flow == StepFlow::Password)
        columns.append(kFlowOption + kPasswordFlow);
    if (!step.framed)
        columns.append(kUnframedOption);
    return columns;
}

// A column that matches no prefix ends at the message listing what is accepted, so a misspelt
// option is reported instead of ignored. A new option needs its branch here, its column in
// optionColumns() and its place in that message.
QString parseOptionColumn(QStringView option, SequenceStep &step, QStringList &seen)
{
    const auto repeated = [&] { return QStringLiteral("opción repetida: %1").arg(option); };
    if (option.startsWith(kTimeoutOption)) {
        // The key is taken before the value is read, so a second "espera=" is a repetition even
        // when it gives the same time.
        if (!once(seen, kTimeoutOption))
            return repeated();
        // Out of range is an error here, not clamped as in writing: "espera=0" is reported to
        // whoever edited the file.
        const auto ms = boundedNumber(option.sliced(kTimeoutOption.size()), kMinStepTimeout.count(),
                                      kMaxStepTimeout.count());
        if (!ms)
            return millisecondsProblem(u"espera", option);
        step.timeout = std::chrono::milliseconds(*ms);
        return {};
    }
    if (option.startsWith(kMaxOption)) {
        if (!once(seen, kMaxOption))
            return repeated();
        const auto ms = boundedNumber(option.sliced(kMaxOption.size()), kMinStepTimeout.count(),
                                      kMaxStepTimeout.count());
        if (!ms)
            return millisecondsProblem(u"demora máxima", option);
        step.maxElapsed = std::chrono::milliseconds(*ms);
        return {};
    }
    if (option == kUnframedOption) {
        if (!once(seen, kUnframedOption))
            return repeated();
        step.framed = false;
        return {};
    }
    // Shorthands for fields 1 and 2. They share this branch but have separate keys, so a line may
    // carry both.
    if (option.startsWith(kStatusOption) || option.startsWith(kErrorOption)) {
        const bool status = option.startsWith(kStatusOption);
        if (!once(seen, status ? kStatusOption : kErrorOption))
            return repeated();
        ReplyCheck check;
        check.kind = status ? ReplyCheck::Kind::Status : ReplyCheck::Kind::Error;
        check.field = status ? 1 : 2;
        const QStringView value =
            option.sliced(status ? kStatusOption.size() : kErrorOption.size());
        if (QString problem = parseValue(option, value, check.expected); !problem.isEmpty())
            return problem;
        step.checks.append(std::move(check));
        return {};
    }
    // Takes whatever begins with "campo", so a slip such as "campoX=1" gets the message about the
    // form of field checks and not the one for unknown options.
    if (option.startsWith(kFieldOption))
        return parseFieldCheck(option, step, seen);
    if (option.startsWith(kCaptureOption))
        return parseCapture(option, step, seen);
    if (option.startsWith(kFlowOption)) {
        if (!once(seen, kFlowOption))
            return repeated();
        // "clave" is the only flow there is; an empty "flujo=" is refused here too.
        if (option.sliced(kFlowOption.size()) != kPasswordFlow)
            return QStringLiteral("flujo desconocido: %1 (se admite flujo=clave)")
                .arg(shownToken(option));
        step.flow = StepFlow::Password;
        return {};
    }
    return QStringLiteral("opción desconocida: %1 (se admiten espera=MS, max=MS, estado=TEXTO, "
                          "error=TEXTO, campoN=TEXTO, campoN~EXPRESIÓN, guardar=N:nombre, "
                          "flujo=clave y sin trama)")
        .arg(shownToken(option));
}

// To be called once all the columns of a line are in the step: "sin trama" may come after the
// option it conflicts with, so a single column cannot tell.
QString optionsConflict(const SequenceStep &step)
{
    if (step.framed)
        return {};
    // Names one conflicting option, the first in the order optionColumns() writes them. With
    // "max=500" and "estado=0600" on an unframed step the message is about "max=500". A time-out
    // is not looked at, so "espera=" raises no conflict.
    QString first;
    if (step.maxElapsed)
        first = kMaxOption + QString::number(step.maxElapsed->count());
    else if (!step.checks.isEmpty())
        first = checkOptionText(step.checks.constFirst());
    else if (!step.captures.isEmpty())
        first = captureOptionText(step.captures.constFirst());
    else if (step.flow != StepFlow::None)
        first = kFlowOption + kPasswordFlow;
    if (first.isEmpty())
        return {};
    return QStringLiteral("%1 no cabe en un paso sin trama, que no recibe respuesta")
        .arg(shownToken(first));
}

} // namespace fiscal
