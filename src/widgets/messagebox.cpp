#include "widgets/messagebox.h"

#include "base/outsidetext.h"

namespace fiscal {

MessageBox::MessageBox(Icon icon, const QString &text, StandardButtons buttons, QWidget *parent)
    : QMessageBox(icon, QString::fromUtf8(kApplicationTitle), boundedMessage(text), buttons, parent)
{
    // Each outside text in a message is quoted with a bound already; this bounds the whole box.
    setTextFormat(Qt::PlainText);
}

} // namespace fiscal
