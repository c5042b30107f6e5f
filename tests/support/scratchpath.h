#pragma once
// A search path of the test's own: a folder of links to the few programs the test lets run,
// and nothing else. On Debian 12 /bin is /usr/bin, so a PATH that keeps either of them also
// finds whatever the host has installed there (Debian's dfu-util among it): a test that must
// not find a program, or must find only its stand-in, cannot keep them.

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace scratch_path {

// What the console's flashing script needs besides the flashing tool: sh runs the script and
// then its lines, tr takes the CR off each line.
inline const QStringList kFlashScriptPrograms = {QStringLiteral("sh"), QStringLiteral("tr")};

// Links each program, as the current PATH finds it, into the directory under its own name
// (a link, not a copy: a multi-call program still sees the name it was run by). Returns the
// programs the host does not have; the test cannot run without them.
inline QStringList linkPrograms(const QString &directory, const QStringList &programs)
{
    QStringList missing;
    QDir().mkpath(directory);
    for (const QString &program : programs) {
        const QString found = QStandardPaths::findExecutable(program);
        const QString link = QDir(directory).filePath(program);
        QFile::remove(link);
        if (found.isEmpty() || !QFile::link(found, link))
            missing.append(program);
    }
    return missing;
}

} // namespace scratch_path
