#pragma once
// The flashing script's and the images' rules, as pure functions: which files the firmware
// flow needs in the firmware directory, the directories it refuses, and the script that runs
// the flashing tool on the three images.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fiscal {

inline constexpr char kScriptFileName[] = "prog.bat";

// The flashing tool's file name on this platform.
QString flashToolName();

// The firmware images, in the order in which they are looked for.
QStringList firmwareImages();

// A directory whose path holds a character that the interpreter reads inside double quotes
// (sh: ", $, ` or \; cmd.exe: " or %) cannot be written into the script's quoted paths
// safely; on Windows neither can a letter that has no Windows-1252 byte.
bool programDirectoryRefused(const QString &programDirectory);

// Why such a directory is refused, for the operator: the characters of this system.
QString refusedDirectoryCharacters();

// The three lines of the script: each runs the tool on one image, with the image's full path
// in double quotes.
QStringList flashScriptLines(const QString &programDirectory);

// The script file's bytes: each line as single-byte text followed by CR LF, no byte-order
// mark.
QByteArray scriptFileBytes(const QStringList &lines);

// The full path of a file of the program directory, in the platform's notation.
QString programFilePath(const QString &directory, const QString &name);

} // namespace fiscal
