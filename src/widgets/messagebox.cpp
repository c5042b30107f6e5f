#include "widgets/messagebox.h"

#include "base/outsidetext.h"

#include <QLabel>
#include <QLayout>
#include <QShowEvent>

namespace fiscal {

namespace {

const QString kParagraphEnd = QStringLiteral("\n\n");

QString brokenLine(const QString &line, qsizetype columns)
{
    if (line.size() <= columns || line.startsWith(QLatin1String("  ")))
        return line;
    QString broken;
    qsizetype lineStart = 0;
    // Where the current line may end: just after the last space seen on it.
    qsizetype lastBreak = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char(' ') && i + 1 < line.size() && line[i + 1] != QLatin1Char(' '))
            lastBreak = i + 1;
        if (i - lineStart + 1 > columns && lastBreak > lineStart) {
            broken += QStringView(line).mid(lineStart, lastBreak - lineStart);
            broken += QLatin1Char('\n');
            lineStart = lastBreak;
        }
    }
    broken += QStringView(line).mid(lineStart);
    return broken;
}

} // namespace

QString breakLongLines(const QString &text, qsizetype columns)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList broken;
    broken.reserve(lines.size());
    for (const QString &line : lines)
        broken.append(brokenLine(line, columns));
    return broken.join(QLatin1Char('\n'));
}

QString joinBrokenLines(const QString &text)
{
    return QString(text).replace(QStringLiteral(" \n"), QStringLiteral(" "));
}

MessageBox::MessageBox(Icon icon, const QString &text, StandardButtons buttons, QWidget *parent)
    : QMessageBox(icon, QString::fromUtf8(kApplicationTitle), QString(), buttons, parent)
{
    setTextFormat(Qt::PlainText);
    // Each outside text in a message is quoted with a bound already; this bounds the whole box.
    const QString bounded = boundedMessage(text);
    const qsizetype end = bounded.indexOf(kParagraphEnd);
    setText(breakLongLines(end < 0 ? bounded : bounded.left(end)));
    if (end >= 0)
        setInformativeText(breakLongLines(bounded.mid(end + kParagraphEnd.size())));
}

void MessageBox::showEvent(QShowEvent *event)
{
    // Qt wraps a box's text itself once it is wider than half the screen, and its informative
    // text always, breaking after every "/" and "-": paths and commands came apart. The lines
    // are already broken where they may be; the box is as wide as its longest line.
    QMessageBox::showEvent(event);
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto *label = findChild<QLabel *>(QLatin1String(name))) {
            label->setWordWrap(false);
            label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        }
    }
    if (QLayout *boxLayout = layout()) {
        boxLayout->activate();
        setFixedSize(boxLayout->totalSizeHint());
    }
}

} // namespace fiscal
