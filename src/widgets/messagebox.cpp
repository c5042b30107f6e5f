#include "widgets/messagebox.h"

namespace fiscal {

MessageBox::MessageBox(Icon icon, const QString &text, StandardButtons buttons, QWidget *parent)
    : QMessageBox(icon, QString::fromUtf8(kApplicationTitle), text, buttons, parent)
{
    setTextFormat(Qt::PlainText);
}

} // namespace fiscal
