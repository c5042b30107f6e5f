#pragma once
// The real program run as `fiscal-console --sequence ...` by a test: no display, a platform
// plugin that does not exist (nothing of the GUI may load), the ports directory of the test's
// printer stand-in, standard input from the test (or closed, or a file), standard output to the
// test (or to a file), and what it printed collected when it ends. The test defines
// FISCAL_CONSOLE_PROGRAM.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct ProgramRun {
    int status = -1; // the exit status; -1 when it did not end by itself in time
    bool crashed = false;
    QStringList out; // lines
    QByteArray outBytes;
    QString err;
};

class SequenceProgram final {
public:
    static constexpr int kRunMs = 60000;

    struct Options {
        QByteArray input;
        // Instead of input: the file standard input reads (a terminal's device).
        QString inputFile;
        // Standard output into this file (/dev/full) rather than to the test.
        QString outputFile;
        QProcessEnvironment extra;
        // Run in the child between fork and exec (close a descriptor, a limit).
        std::function<void()> inChild;
    };

    explicit SequenceProgram(QString portsDir) : m_ports(std::move(portsDir)) {}
    ~SequenceProgram()
    {
        for (const auto &program : m_programs) {
            program->kill();
            program->waitForFinished(kRunMs);
        }
    }

    QProcess *start(const QStringList &arguments, const Options &options)
    {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        environment.insert(QStringLiteral("FISCAL_CONSOLE_PORTS"), m_ports);
        for (const QString &name : options.extra.keys())
            environment.insert(name, options.extra.value(name));
        program->setProcessEnvironment(environment);
        if (!options.inputFile.isEmpty())
            program->setStandardInputFile(options.inputFile);
        if (!options.outputFile.isEmpty())
            program->setStandardOutputFile(options.outputFile);
        if (options.inChild)
            program->setChildProcessModifier(options.inChild);
        program->start(QStringLiteral(FISCAL_CONSOLE_PROGRAM), arguments);
        if (!program->waitForStarted(kRunMs))
            qFatal("the program did not start");
        if (options.inputFile.isEmpty()) {
            program->write(options.input);
            program->closeWriteChannel();
        }
        m_programs.push_back(std::move(program));
        return m_programs.back().get();
    }
    QProcess *start(const QStringList &arguments, const QByteArray &input = {})
    {
        Options options;
        options.input = input;
        return start(arguments, options);
    }

    static ProgramRun finish(QProcess &program)
    {
        ProgramRun run;
        if (program.state() != QProcess::NotRunning && !program.waitForFinished(kRunMs))
            return run;
        run.crashed = program.exitStatus() != QProcess::NormalExit;
        run.status = run.crashed ? -1 : program.exitCode();
        run.outBytes = program.readAllStandardOutput();
        run.out = QString::fromUtf8(run.outBytes).split('\n', Qt::SkipEmptyParts);
        run.err = QString::fromUtf8(program.readAllStandardError());
        return run;
    }

    ProgramRun run(const QStringList &arguments, const QByteArray &input = {})
    {
        return finish(*start(arguments, input));
    }
    ProgramRun run(const QStringList &arguments, const Options &options)
    {
        return finish(*start(arguments, options));
    }

private:
    QString m_ports;
    std::vector<std::unique_ptr<QProcess>> m_programs;
};
