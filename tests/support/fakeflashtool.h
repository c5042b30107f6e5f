#pragma once
// The stand-in flashing tool (tests/support/fake-dfu-util): put in place, told what to do
// through its environment, and read back from its record.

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

#include <cerrno>
#include <csignal>
#include <sys/types.h>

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
inline const QStringList kPrograms = {QStringLiteral("grep"), QStringLiteral("sleep")};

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

// Whether the process has ended (a zombie left to a parent that does not collect it counts as
// ended).
inline bool processGone(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

} // namespace fake_flash_tool
