#pragma once
// Text to and from the terminal the command line runs in. On Linux the locale's encoding
// (UTF-8) both ways, and a secret read with the terminal's echo off. On Windows a console is
// written and read through the console's own wide-character calls, so that "ñ" and "í" show as
// they are whatever its code page, and a secret is read with its echo off (SetConsoleMode); a
// redirected stream (a file, a pipe) gets UTF-8.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace fiscal {

// The program's arguments as typed, before any application object exists: on Windows from the
// system's wide command line, so that a file name with any letter arrives as it is.
QStringList programArguments(int argc, char *argv[]);

// Writes the text to stdout or stderr and flushes it. False when it was not written whole (a
// closed pipe, a full disk).
bool writeText(std::FILE *stream, const QString &text);

// Whether standard input is a terminal (a console on Windows), where a secret is typed.
bool standardInputIsTerminal();

// One line of standard input without its line end. On a terminal (a console on Windows) the
// prompt goes to standard error first and what is typed is not echoed. Bytes that are not
// UTF-8 are read in the system's own encoding.
QString readSecretLine(const QString &prompt);

// A program built for Windows' graphical subsystem starts without standard streams unless they
// were redirected: the streams that were not are joined to the console of the program that
// started it, if it has one. Nothing elsewhere.
void joinParentConsole();
// Leaves that console again, before the window opens: a program attached to a console is
// ended when that console's window is closed.
void leaveParentConsole();

} // namespace fiscal
