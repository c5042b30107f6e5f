#pragma once
// The firmware directory: where the flashing tool and the three images are looked for and
// where the flashing script is written.

#include <QByteArray>
#include <QString>

namespace fiscal {

// The decision alone: the configured directory when there is one; else the program's
// directory when the user can write there (a source build, a Windows install); else the
// user's data directory for the firmware.
QString chooseFirmwareDirectory(const QString &configured, const QString &programDirectory,
                                bool programDirectoryWritable, const QString &dataDirectory);

// Whether the user may create files in the directory (the system's own permission check;
// root passes it except on a read-only file system).
bool directoryWritable(const QString &directory);

// The user's data directory for the firmware: AppDataLocation + "/firmware".
QString firmwareDataDirectory();

// The firmware directory of this run, for the configured value (empty when nothing is
// configured). The data directory is created the first time it is chosen.
QString resolveFirmwareDirectory(const QString &configured);

// The flashing tool by its file name: in the firmware directory first, then on PATH, as the
// script finds it (it runs there, with the directory first on PATH). Empty when not found.
QString findFlashTool(const QString &firmwareDirectory, const QString &toolName);

// Whether a file can be written at the path, found out without changing it: an existing file
// is opened for appending and closed untouched; a missing one is created and removed again.
bool fileWritable(const QString &path);

// Writes the file whole or not at all: a failed write leaves the previous file as it was.
// Returns false when the file cannot be created or written.
bool writeFileWhole(const QString &path, const QByteArray &bytes);

} // namespace fiscal
