#pragma once
// A test about what an ordinary user may not do cannot run as root, who may write anywhere.
// Run as root, it runs again as the user "nobody" (through setpriv), in a process of its own.

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <unistd.h>

namespace ordinary_user {

inline bool isRoot()
{
    return ::geteuid() == 0;
}

struct Rerun {
    bool possible = false;
    int exitCode = -1;
    QByteArray output;
};

// Runs the test function (or "function:row") of this executable as nobody.
inline Rerun rerun(const QString &function)
{
    Rerun result;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Root's own directories are out of nobody's reach.
    environment.remove(QStringLiteral("TMPDIR"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"),
                            QCoreApplication::applicationFilePath(), function});
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.possible = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = process.readAll();
    return result;
}

} // namespace ordinary_user

// As root: runs this test function again as nobody and passes or fails with it.
#define RUN_AS_ORDINARY_USER()                                                                     \
    do {                                                                                           \
        if (ordinary_user::isRoot()) {                                                             \
            const ordinary_user::Rerun rerun = ordinary_user::rerun(                               \
                QString::fromLatin1(QTest::currentTestFunction())                                  \
                + (QTest::currentDataTag()                                                         \
                       ? QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag())           \
                       : QString()));                                                              \
            if (!rerun.possible)                                                                   \
                QSKIP("runs as root and cannot run as another user");                              \
            QVERIFY2(rerun.exitCode == 0, rerun.output.constData());                               \
            return;                                                                                \
        }                                                                                          \
    } while (false)
