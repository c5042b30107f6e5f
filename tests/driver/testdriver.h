#pragma once
// A line protocol on standard input and output (or a connection) through which the end-to-end tests
// press the real program's window. It lives in the test-only plugin (testhooksplugin.cpp); the
// shipped program never reads its input.
//
// Each command is one line "ID VERB [NAME [ARG]]" and is answered by one line "ID RESULT".
// A text argument or result is percent-encoded UTF-8, so spaces and control characters pass.
//   ID click NAME                 presses and releases the mouse on a button, through the
//                                 application as a real press goes; "ok" once its handler
//                                 has returned
//   ID settext NAME TEXT          types TEXT over an edit, a spin box or an editable combo box
//   ID text NAME                  the control's text (an edit's real text, even when masked)
//   ID enabled NAME               "true" or "false"
//   ID waitfor NAME TEXT MS       "ok" once the control's text holds TEXT, else "timeout";
//                                 answered when it is known, later commands do not wait
//   ID key NAME KEYS              presses and releases KEYS ("Ctrl+Shift+E") on the control,
//                                 or on the window of that name, as typed there: a shortcut
//                                 of its window takes it; "ok" once its handler has returned
//   ID answerfile PATH            the next file dialog that opens is answered with PATH, as
//                                 if typed into it and confirmed; "ok" at once
//   ID close                      closes the window
//   ID icon                       the sizes of the window's icon, "16x16,256x256", or "none"
// NAME is looked for in the console's window first, then in its other windows ("Secuencias",
// the traffic history) and among the windows' own names.
// A failed command answers "error" and a reason. While the driver is on, every message box
// that appears is reported as a line "box: TEXT" and then confirmed with its button, as an
// operator would.
//
// Commands run in the order they arrive. One that arrives while another is still running (a
// flow waiting for the printer, a message box open) runs from inside that wait, just as an
// operator's press would; its answer then comes first. During one of the console's pauses
// (after a send, the firmware flow's holds, the password request) "click" and "settext" are
// held back with the operator's input and run, in order, when the pause ends; presses held
// when the window closes are dropped unanswered. Looking is not input: "text", "enabled",
// "icon" and "waitfor" are answered during a pause too, and "close" goes through like the
// close box.

class QString;
class QWidget;

namespace fiscal {

// Attaches the driver to the window; it lives as long as the window. The protocol runs on
// standard input and output, or with the transport "tcp:PORT" on a connection to
// 127.0.0.1:PORT (the driver connects; on Windows, where standard input cannot be watched).
void installTestDriver(QWidget &window, const QString &transport);

} // namespace fiscal
