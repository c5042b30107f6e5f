#include "settings/settingsfile.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <array>
#include <vector>

namespace fiscal::settings {

namespace {

struct KnownSection {
    QLatin1StringView name;
    // As the operator reads them; "COM<n>" stands for COM1, COM2, ...
    QStringList keys;
};

// Built once, on the first call. The elements keep their addresses for the whole run, which
// findSection relies on when it hands out pointers and keyInOtherSections when it compares them.
const std::array<KnownSection, 3> &knownSections()
{
    static const std::array<KnownSection, 3> sections{{
        {QLatin1StringView("ports"), {QStringLiteral("COM<n>"), QStringLiteral("directory")}},
        {QLatin1StringView("provisioning"), {QStringLiteral("url")}},
        {QLatin1StringView("firmware"), {QStringLiteral("directory")}},
    }};
    return sections;
}

const KnownSection *findSection(const QString &name)
{
    for (const KnownSection &section : knownSections()) {
        // Case counts: "Ports" is not found here and is reported, with [ports] as the suggestion.
        if (section.name == name)
            return &section;
    }
    return nullptr;
}

// "COM" and a port number as the window shows it: digits without leading zeros.
bool isComKey(const QString &key)
{
    // A bare "COM" has to stop here: all_of accepts an empty range, and the last line would then
    // take the front of an empty view.
    if (!key.startsWith(QLatin1String("COM")) || key.size() == 3)
        return false;
    const QStringView digits = QStringView(key).mid(3);
    // Compared with '0' to '9' because QChar::isDigit would also accept the digits of other
    // scripts.
    if (!std::all_of(digits.begin(), digits.end(),
                     [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return false;
    // A lone zero passes, so "COM0" is a port key while "COM01" is not.
    return digits.size() == 1 || digits.front() != QLatin1Char('0');
}

// "COM<n>" in the table is a pattern and not a key: the same text written in a file fails isComKey
// and counts as unknown.
bool isKnownKey(const KnownSection &section, const QString &key)
{
    for (const QString &known : section.keys) {
        if (known == QLatin1String("COM<n>") ? isComKey(key) : known == key)
            return true;
    }
    return false;
}

// "com1", "Com01", "COM 1": the key the window's port 1 looks for, COM1; else empty.
QString comKeyMeant(const QString &key)
{
    if (!key.startsWith(QLatin1String("com"), Qt::CaseInsensitive))
        return {};
    // The trim removes the blank in "COM 1" and leaves "1".
    QString digits = key.mid(3).trimmed();
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        return {};
    // Stops at one digit, so "com007" gives COM7 and "com00" gives COM0 instead of a name without
    // a number.
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits.remove(0, 1);
    return QStringLiteral("COM") + digits;
}

// Edits (insertions, deletions, replacements) from one name to the other, ignoring case.
qsizetype editDistance(const QString &from, const QString &to)
{
    const QString a = from.toLower();
    const QString b = to.toLower();
    // One row of the edit-distance table is enough: after round i, row[j] is the distance between
    // the first i letters of a and the first j letters of b. It starts as the cost of building b
    // from nothing.
    std::vector<qsizetype> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because the next column needs this value of the
            // previous round as its diagonal.
            const qsizetype above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The candidate closest to the name when it is close enough to be a slip of the hand
// ("Ports", "directorio"), else empty.
QString nearest(const QString &name, const QStringList &candidates)
{
    QString best;
    // The strict comparison below makes the limit max(2, half the length). "directorio" has 10
    // letters and may be 5 edits away; "directory" is 2 away and is suggested.
    qsizetype bestDistance = std::max<qsizetype>(2, name.size() / 2) + 1;
    for (const QString &candidate : candidates) {
        const qsizetype distance = editDistance(name, candidate);
        // On a tie the earlier candidate stays, so the order of the table decides.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

QString joinedAlternatives(const QStringList &items, const QString &conjunction)
{
    // Also keeps constLast below from being called on an empty list.
    if (items.size() <= 1)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QLatin1Char(' ')
           + conjunction + QLatin1Char(' ') + items.constLast();
}

QString bracketed(QLatin1StringView name)
{
    return QLatin1Char('[') + name + QLatin1Char(']');
}

QStringList allSectionsBracketed()
{
    QStringList names;
    for (const KnownSection &section : knownSections())
        names.append(bracketed(section.name));
    return names;
}

// "url en [provisioning]": the known sections other than `except` that have the key (or the
// port key it stands for); empty when none has.
QString keyInOtherSections(const QString &key, const KnownSection *except)
{
    QStringList places;
    QString meant;
    for (const KnownSection &section : knownSections()) {
        if (&section == except)
            continue;
        for (const QString &known : section.keys) {
            const QString candidate = known == QLatin1String("COM<n>") ? comKeyMeant(key) : known;
            // Only case may differ here, so "URL" finds url. A key known to two sections collects
            // both places: "directory" outside any section gives "directory en [ports] o
            // [firmware]".
            if (!candidate.isEmpty() && candidate.compare(key, Qt::CaseInsensitive) == 0) {
                meant = candidate;
                places.append(bracketed(section.name));
            }
        }
    }
    if (places.isEmpty())
        return {};
    return QStringLiteral("%1 en %2").arg(meant, joinedAlternatives(places, QStringLiteral("o")));
}

QString unknownSectionProblem(const QString &name)
{
    QStringList names;
    for (const KnownSection &section : knownSections())
        names.append(section.name);
    const QString problem =
        QStringLiteral("la sección [%1] no es conocida y sus claves no se usan").arg(name);
    // One close name replaces the list of sections; the list is given only when nothing is close.
    if (const QString meant = nearest(name, names); !meant.isEmpty())
        return problem + QStringLiteral("; ¿quiso decir [%1]?").arg(meant);
    return problem
           + QStringLiteral(" (las secciones conocidas son %1)")
                 .arg(joinedAlternatives(allSectionsBracketed(), QStringLiteral("y")));
}

// Tries the suggestions from the most specific on: a port key written differently, a similar key
// of the same section, the same key in another section, and finally the list of valid keys. For
// "url" in [ports] the first two find nothing, as "directory" is too far away, and the third gives
// "url en [provisioning]".
QString unknownKeyProblem(const QString &key, const KnownSection &section)
{
    const QString problem = QStringLiteral("la clave %1 de %2 no es conocida y no se usa")
                                .arg(key, bracketed(section.name));
    QString meant;
    if (section.keys.contains(QLatin1String("COM<n>")))
        meant = comKeyMeant(key);
    if (meant.isEmpty()) {
        QStringList literal = section.keys;
        // The pattern is taken out so that nobody is told to write "COM<n>" literally.
        literal.removeAll(QStringLiteral("COM<n>"));
        meant = nearest(key, literal);
    }
    if (meant.isEmpty())
        meant = keyInOtherSections(key, &section);
    if (!meant.isEmpty())
        return problem + QStringLiteral("; ¿quiso decir %1?").arg(meant);
    return problem
           + (section.keys.size() == 1
                  ? QStringLiteral(" (la clave de %1 es %2)")
                        .arg(bracketed(section.name), section.keys.constFirst())
                  : QStringLiteral(" (las claves de %1 son %2)")
                        .arg(bracketed(section.name),
                             joinedAlternatives(section.keys, QStringLiteral("y"))));
}

QString keyOutsideSectionsProblem(const QString &key)
{
    const QString problem =
        QStringLiteral("la clave %1 está fuera de toda sección y no se usa").arg(key);
    if (const QString meant = keyInOtherSections(key, nullptr); !meant.isEmpty())
        return problem + QStringLiteral("; ¿quiso decir %1?").arg(meant);
    return problem
           + QStringLiteral(" (las claves van en %1)")
                 .arg(joinedAlternatives(allSectionsBracketed(), QStringLiteral("o")));
}

// The line as the operator wrote it, short and without control characters.
QString quoted(const QString &line)
{
    constexpr qsizetype kShown = 60;
    QString shown = line.left(kShown);
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    // Tests the original line, since the shortened copy can no longer tell whether something was
    // cut.
    if (line.size() > kShown)
        shown += QStringLiteral("…");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

QString unquotedValue(const QString &value)
{
    // The length check keeps a lone quote as a value, as it both starts and ends with one. Only
    // the outer pair goes.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

ParsedFile parseSettingsFile(const QByteArray &fileBytes)
{
    ParsedFile parsed;
    enum class Section { None, Known, Ignored };
    Section state = Section::None;
    const KnownSection *section = nullptr;
    QHash<QString, int> lineOfKey;

    const QList<QByteArray> lines = fileBytes.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const int number = int(index + 1);
        const QString line = QString::fromUtf8(lines[index]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('#')))
            continue;

        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                parsed.findings.append(
                    {number, QStringLiteral("%1 no tiene la forma [sección]; las claves que le "
                                            "siguen no se usan hasta la próxima sección")
                                 .arg(quoted(line))});
                state = Section::Ignored;
                continue;
            }
            const QString name = line.mid(1, line.size() - 2).trimmed();
            section = findSection(name);
            state = section ? Section::Known : Section::Ignored;
            if (!section)
                parsed.findings.append({number, unknownSectionProblem(name)});
            continue;
        }

        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            parsed.findings.append(
                {number,
                 QStringLiteral("%1 no tiene la forma clave=valor y no se usa").arg(quoted(line))});
            continue;
        }
        const QString key = line.left(equals).trimmed();
        if (key.isEmpty()) {
            parsed.findings.append(
                {number,
                 QStringLiteral("%1 no tiene clave antes de \"=\" y no se usa").arg(quoted(line))});
            continue;
        }
        switch (state) {
        case Section::Ignored: // reported with its section
            continue;
        case Section::None:
            parsed.findings.append({number, keyOutsideSectionsProblem(key)});
            continue;
        case Section::Known:
            break;
        }
        if (!isKnownKey(*section, key)) {
            parsed.findings.append({number, unknownKeyProblem(key, *section)});
            continue;
        }
        const QString fullKey = section->name + QLatin1Char('/') + key;
        if (const auto earlier = lineOfKey.constFind(fullKey); earlier != lineOfKey.constEnd()) {
            parsed.findings.append(
                {number, QStringLiteral("la clave %1 de %2 ya está en la línea %3; vale la de "
                                        "esta línea")
                             .arg(key, bracketed(section->name))
                             .arg(*earlier)});
        }
        lineOfKey.insert(fullKey, number);
        const QString value = unquotedValue(line.mid(equals + 1).trimmed());
        const QString problem = controlCharacterProblem(value);
        if (!problem.isEmpty()) {
            parsed.findings.append({number, QStringLiteral("el valor de la clave %1 de %2 %3 y no "
                                                           "se usa")
                                                .arg(key, bracketed(section->name), problem)});
        }
        parsed.entries.append({fullKey, value, number, problem});
    }
    return parsed;
}

QList<Finding> findings(const QByteArray &fileBytes)
{
    return parseSettingsFile(fileBytes).findings;
}

const Entry *entryOf(const ParsedFile &file, const QString &key)
{
    const auto entry =
        std::find_if(file.entries.crbegin(), file.entries.crend(),
                     [&key](const Entry &candidate) { return candidate.key == key; });
    return entry == file.entries.crend() ? nullptr : &*entry;
}

QString valueOf(const ParsedFile &file, const QString &key)
{
    const Entry *entry = entryOf(file, key);
    if (!entry)
        return {};
    return entry->value.isNull() ? QLatin1String("") : entry->value;
}

QString controlCharacterProblem(const QString &value)
{
    const auto control = std::find_if(value.cbegin(), value.cend(),
                                      [](QChar c) { return c.category() == QChar::Other_Control; });
    if (control == value.cend())
        return {};
    return QStringLiteral("tiene un carácter de control (U+%1)")
        .arg(QString::number(control->unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

} // namespace fiscal::settings
