#pragma once
// One settings file read line by line, as written: the values the console uses and what it
// cannot use (a section or key it does not know, a line that is neither "[section]" nor
// "key=value"), each with its line number, so that the operator learns what was not read.
//
// A line is a comment when it starts with ";" or "#". A value runs from after the first "="
// to the end of the line; the spaces around it go, and so do double quotes around the whole
// value; nothing else in it is interpreted (a comma is part of the value). A value that holds a
// control character (NUL, a tab, a carriage return inside the line, ...) cannot be used: a
// device path or an address with one would name something else than it shows.

#include <QByteArray>
#include <QList>
#include <QString>

namespace fiscal::settings {

// A key of a known section that the console uses.
struct Entry {
    QString key; // "section/key", as the console looks it up (e.g. "ports/COM1")
    QString value;
    int line = 0;
    // Why the value cannot be used, in the operator's words; empty when it can.
    QString problem;
};

// Something in a file that the console does not use, in the operator's words.
struct Finding {
    int line = 0; // 0: the file as a whole
    QString problem;

    bool operator==(const Finding &) const = default;
};

struct ParsedFile {
    QList<Entry> entries; // in the file's order; a later one wins
    QList<Finding> findings;
};

ParsedFile parseSettingsFile(const QByteArray &fileBytes);

// The findings of parseSettingsFile alone.
QList<Finding> findings(const QByteArray &fileBytes);

// The value of "section/key" in the parsed file (the last line that sets it), or a null
// string when the file does not set it.
QString valueOf(const ParsedFile &file, const QString &key);
// The last line of the parsed file that sets "section/key", or null when none does.
const Entry *entryOf(const ParsedFile &file, const QString &key);

// "tiene un carácter de control (U+0000)" for a value that holds one (the first), else empty.
QString controlCharacterProblem(const QString &value);

} // namespace fiscal::settings
