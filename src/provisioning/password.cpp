#include "provisioning/password.h"

#include "base/fiscalerror.h"
#include "base/outsidetext.h"
#include "commands/encoding.h"

#include <algorithm>

namespace fiscal {

namespace {

constexpr qsizetype kTakenLength = 100;
constexpr qsizetype kSerialElement = 3;
// Characters 15 to 54 of the answer, counted from 1.
constexpr qsizetype kPasswordStart = 14;
constexpr qsizetype kPasswordLength = 40;

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

QString markFieldSeparators(const QString &replyText)
{
    QString marked = replyText;
    marked.replace(QLatin1String("[FS]"), QLatin1String("|"), Qt::CaseInsensitive);
    return marked;
}

QString takeFieldText(const QString &markedText)
{
    // The bar itself is kept, so splitting yields an empty element 0 and the first field becomes
    // element 1.
    const qsizetype bar = markedText.indexOf(QLatin1Char('|'));
    return markedText.mid(bar < 0 ? 0 : bar, kTakenLength);
}

// Blanks separate elements as bars do: "|A B||C|" gives "", "A", "B", "", "C", "". A bar as the
// last character adds an empty element; one followed only by blanks does not.
QStringList splitFields(const QString &takenText)
{
    QStringList elements;
    const qsizetype end = takenText.size();
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < end && isBlank(takenText[at]))
            ++at;
    };
    skipBlanks();
    while (at < end) {
        const qsizetype start = at;
        while (at < end && takenText[at] != QLatin1Char('|') && !isBlank(takenText[at]))
            ++at;
        elements.append(takenText.sliced(start, at - start));
        skipBlanks();
        if (at < end && takenText[at] == QLatin1Char('|')) {
            if (at == end - 1)
                elements.append(QString());
            ++at;
            skipBlanks();
        }
    }
    return elements;
}

QString serialNumberField(const QStringList &elements)
{
    if (elements.size() <= kSerialElement)
        throw FiscalError(QStringLiteral("List index out of bounds (%1)").arg(kSerialElement));
    return elements[kSerialElement];
}

std::optional<QString> passwordFromAnswer(const QByteArray &body)
{
    const QString text = commands::fromWindows1252(body);
    if (!text.startsWith(QLatin1String(kProvisioningVersion)))
        return std::nullopt;
    // An answer that is too short gives a shorter or empty password, not nullopt.
    return text.mid(kPasswordStart, kPasswordLength);
}

QUrl provisioningUrl(const QString &serviceBase, const QString &serial)
{
    QUrl url(serviceBase);
    QString path = url.path();
    // Base paths "/x/" and "/x" both give "/x/fp/cons.php".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/fp/cons.php"));
    // Encoding keeps a & or # in the serial from ending the parameter.
    url.setQuery(QStringLiteral("s=") + QString::fromLatin1(QUrl::toPercentEncoding(serial)),
                 QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

bool usableServiceBase(const QString &serviceBase)
{
    // A control character would make the address another one than the operator reads.
    if (std::any_of(serviceBase.cbegin(), serviceBase.cend(),
                    [](QChar c) { return c.category() == QChar::Other_Control; }))
        return false;
    const QUrl url(serviceBase, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString httpStatusText(int statusCode, const QString &reasonPhrase)
{
    QString text = QStringLiteral("HTTP %1").arg(statusCode);
    if (!reasonPhrase.isEmpty())
        text += QLatin1Char(' ') + quoteOutside(reasonPhrase);
    return text;
}

} // namespace fiscal
