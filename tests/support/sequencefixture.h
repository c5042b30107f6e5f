#pragma once
// What every test of `fiscal-console --sequence` stands on: a folder of its own for each test
// function, the printer stand-in's ports directory in it, the stand-in (started by the test
// with the faults it needs) and the program. Made in init(), gone in cleanup().

#include "support/files.h"
#include "support/printerstandin.h"
#include "support/sequenceprogram.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

class SequenceProgramTest : public QObject {
protected:
    // For init(); false when the folders could not be made.
    bool makeFixture()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return false;
        m_ports = m_dir->filePath(QStringLiteral("ports"));
        if (!QDir().mkpath(m_ports))
            return false;
        m_printer = std::make_unique<PrinterStandIn>();
        m_program = std::make_unique<SequenceProgram>(m_ports);
        return true;
    }
    // For cleanup(): the programs ended first, then the stand-in, then the folder.
    void dropFixture()
    {
        m_program.reset();
        m_printer.reset();
        m_dir.reset();
    }

    QString path(const QString &name) const { return m_dir->filePath(name); }
    // A file of the test's folder with these bytes; its path.
    QString write(const QString &name, const QByteArray &text)
    {
        if (!writeFile(path(name), text))
            qFatal("cannot write %s", qPrintable(name));
        return path(name);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ports;
    std::unique_ptr<PrinterStandIn> m_printer;
    std::unique_ptr<SequenceProgram> m_program;
};
