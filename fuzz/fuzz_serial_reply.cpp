// Taking the printer's serial number out of the "Recibido" text: the "[FS]" marks, the
// 100-character cut, the field split and element 3.

#include "fuzzinput.h"

#include "base/fiscalerror.h"
#include "link/traffic.h"
#include "provisioning/password.h"

#include <optional>

namespace {

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

std::optional<QString> serialOf(const QStringList &elements)
{
    try {
        const QString serial = fiscal::serialNumberField(elements);
        FUZZ_CHECK(elements.size() >= 4 && serial == elements.at(3));
        return serial;
    } catch (const fiscal::FiscalError &error) {
        FUZZ_CHECK(elements.size() < 4);
        FUZZ_CHECK(error.text() == QLatin1String("List index out of bounds (3)"));
        return std::nullopt;
    }
}

// Whatever the text, the split loses nothing but separators and blanks, and keeps the order.
void checkText(const QString &reply)
{
    const QString marked = fiscal::markFieldSeparators(reply);
    FUZZ_CHECK(!marked.contains(QLatin1String("[FS]"), Qt::CaseInsensitive));
    const qsizetype marks = reply.count(QLatin1String("[FS]"), Qt::CaseInsensitive);
    FUZZ_CHECK(marked.size() == reply.size() - 3 * marks);
    FUZZ_CHECK(marked.count(QLatin1Char('|')) >= reply.count(QLatin1Char('|')));

    const QString taken = fiscal::takeFieldText(marked);
    FUZZ_CHECK(taken.size() <= 100 && marked.contains(taken));
    FUZZ_CHECK(taken.startsWith(QLatin1Char('|')) == marked.contains(QLatin1Char('|')));

    const QStringList elements = fiscal::splitFields(taken);
    QString kept;
    bool hasBlank = false;
    for (const QChar c : taken) {
        hasBlank = hasBlank || isBlank(c);
        if (c != QLatin1Char('|') && !isBlank(c))
            kept.append(c);
    }
    for (const QString &element : elements) {
        FUZZ_CHECK(!element.contains(QLatin1Char('|')));
        for (const QChar c : element)
            FUZZ_CHECK(!isBlank(c));
    }
    FUZZ_CHECK(elements.join(QString()) == kept);
    // Without blanks the split is the plain split at "|" (an empty text has no elements).
    if (!hasBlank)
        FUZZ_CHECK(elements == (taken.isEmpty() ? QStringList() : taken.split(QLatin1Char('|'))));
    // Every blank counts alike.
    QString spaced = taken;
    for (QChar &c : spaced) {
        if (isBlank(c))
            c = QLatin1Char(' ');
    }
    FUZZ_CHECK(fiscal::splitFields(spaced) == elements);
    serialOf(elements);
}

QByteArray withoutSeparators(QByteArray bytes)
{
    bytes.replace('\x1c', QByteArray());
    bytes.replace(' ', QByteArray());
    return bytes;
}

// A reply laid out as the printer sends it: status, FS, two fields, FS, the serial number, FS,
// more. Element 3 is the serial number as shown, cut where the 100 characters end.
void checkReply(fuzz::Input &in)
{
    const QByteArray status = in.takeUntil(0xFF).replace('\x1c', QByteArray());
    const QByteArray first = withoutSeparators(in.takeUntil(0xFF));
    const QByteArray second = withoutSeparators(in.takeUntil(0xFF));
    const QByteArray serial = withoutSeparators(in.takeUntil(0xFF));
    const QByteArray more = in.takeRest();
    for (const QByteArray *part : {&status, &first, &second, &serial}) {
        // Received letters that read "[FS]" are indistinguishable from the separator.
        if (fiscal::RenderTraffic(*part).contains(QLatin1String("[FS]"), Qt::CaseInsensitive))
            return;
    }
    // Nor can a "[FS]" be made across the joins of the rendered pieces.
    QByteArray reply("\x02"
                     "D");
    reply += status + '\x1c' + first + '\x1c' + second + '\x1c' + serial + '\x1c' + more + '\x03';
    const QString text = fiscal::RenderTraffic(reply);
    const QString prefix = QLatin1Char('|') + fiscal::RenderTraffic(first) + QLatin1Char('|')
                           + fiscal::RenderTraffic(second) + QLatin1Char('|');
    const QString marked = fiscal::markFieldSeparators(text);
    const qsizetype at = marked.indexOf(prefix + fiscal::RenderTraffic(serial) + QLatin1Char('|'));
    if (at < 0 || at != marked.indexOf(QLatin1Char('|')))
        return;

    checkText(text);
    const std::optional<QString> found =
        serialOf(fiscal::splitFields(fiscal::takeFieldText(marked)));
    if (prefix.size() <= 100) {
        FUZZ_CHECK(found.has_value());
        FUZZ_CHECK(*found == fiscal::RenderTraffic(serial).left(100 - prefix.size()));
    } else {
        FUZZ_CHECK(!found.has_value());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.takeByte() % 3;
    if (mode == 0)
        checkText(fuzz::text(in.takeRest()));
    else if (mode == 1)
        checkText(fiscal::RenderTraffic(in.takeRest()));
    else
        checkReply(in);
    return 0;
}
