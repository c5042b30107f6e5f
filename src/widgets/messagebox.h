#pragma once
// The console's message boxes: every one has the application title as its caption.

#include <QMessageBox>

namespace fiscal {

// The name under which the console presents itself: the caption of every message box.
inline constexpr char kApplicationTitle[] = "Prueba Impresora Fiscal VOR PF";

// A message box of the console: the application title as caption, its text shown as written
// (texts come from the printer, files and error messages: never markup).
class MessageBox final : public QMessageBox {
    Q_OBJECT

public:
    MessageBox(Icon icon, const QString &text, StandardButtons buttons, QWidget *parent);
};

} // namespace fiscal
