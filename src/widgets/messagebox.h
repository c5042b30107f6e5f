#pragma once
// The console's message boxes: every one has the application title as its caption.

#include <QMessageBox>

class QShowEvent;

namespace fiscal {

// The name under which the console presents itself: the caption of every message box.
inline constexpr char kApplicationTitle[] = "Prueba Impresora Fiscal VOR PF";

// How many characters a line of a box holds before the box breaks it.
inline constexpr qsizetype kBoxColumns = 76;

// A message box of the console: the application title as caption, its text shown as written
// (texts come from the printer, files and error messages: never markup).
//
// The text is read in two parts: its first paragraph is the box's text (the console's own
// message, "Unable to write port"), and what follows the first empty line is the informative
// text below it (why, and what to do). The box breaks long lines itself, at spaces only
// (breakLongLines), and never inside a word: a path, a device name or a command stays whole
// however wide it makes the box.
class MessageBox final : public QMessageBox {
    Q_OBJECT

public:
    MessageBox(Icon icon, const QString &text, StandardButtons buttons, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
};

// The lines longer than `columns` broken at spaces, so that each holds at most `columns`
// characters unless a single word is longer. A broken line keeps its space at the end, which
// is how joinBrokenLines tells the breaks apart from the text's own line ends. A line indented
// by two spaces (a command, a path, a settings line, a list entry) is kept whole.
QString breakLongLines(const QString &text, qsizetype columns = kBoxColumns);

// The text as given to breakLongLines: every line break that follows a space taken out.
QString joinBrokenLines(const QString &text);

} // namespace fiscal
