#pragma once
// The stand-in flashing tool (tests/support/fake-dfu-util): put in place, told what to do
// through its environment, and read back from its record.

#include "support/processgone.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

#ifndef FISCAL_FAKE_DFU_UTIL
#error "FISCAL_FAKE_DFU_UTIL must name tests/support/fake-dfu-util"
#endif

namespace fake_flash_tool {

// One run of the stand-in: the path it ran as, its process id, its working directory and its
// arguments.
struct Run {
    QString tool;
    qint64 pid = 0;
    QString directory;
    QStringList arguments;
};

// The programs the stand-in runs besides the shell's built-ins: a test that gives the console
// a search path of its own puts these on it as well.
inline const QStringList kPrograms = {QStringLiteral("grep"), QStringLiteral("sleep"),
                                      QStringLiteral("seq"), QStringLiteral("head"),
                                      QStringLiteral("tr")};

// Copies the stand-in into the directory as "dfu-util", executable.
inline bool install(const QString &directory)
{
    const QString path = QDir(directory).filePath(QStringLiteral("dfu-util"));
    QFile::remove(path);
    return QFile::copy(QStringLiteral(FISCAL_FAKE_DFU_UTIL), path)
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadOther | QFile::ExeOther);
}

inline QList<Run> readRuns(const QString &record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Run> runs;
    Run run;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromLocal8Bit(line);
        if (text.startsWith(QLatin1String("tool=")))
            run.tool = text.mid(5);
        else if (text.startsWith(QLatin1String("pid=")))
            run.pid = text.mid(4).toLongLong();
        else if (text.startsWith(QLatin1String("cwd=")))
            run.directory = text.mid(4);
        else if (text.startsWith(QLatin1String("arg=")))
            run.arguments.append(text.mid(4));
        else if (text == QLatin1String("end"))
            runs.append(std::exchange(run, {}));
    }
    return runs;
}

// Whether the stand-in was asked to end (SIGTERM) by any of its runs that hung.
inline bool askedToEnd(const QString &record)
{
    QFile file(record);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("\nsignal=TERM\n");
}

using ::processGone;

} // namespace fake_flash_tool
