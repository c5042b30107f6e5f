#pragma once
// Reading a sequence file from disk with bounds: only a regular file of at most 16 MB is read.
// A FIFO, a device (/dev/zero), a directory or a socket is refused at once, by its type, before
// it is opened, and the open itself never waits for a writer. Plain functions with no shared
// state: call them from a second thread (QThread::create) so that a slow disk never holds the
// window's thread.

#include "sequences/sequencefile.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace fiscal {

// A sequence file larger than this is refused unread.
inline constexpr qint64 kMaxSequenceFileBytes = qint64(16) * 1024 * 1024;

struct SequenceFileBytes {
    QByteArray bytes;
    // Why the file could not be read, without its name ("es una FIFO (tubería con nombre), no un
    // archivo"); empty when bytes holds the whole file.
    QString problem;

    bool ok() const { return problem.isEmpty(); }
};

// The whole file, or why not. maxBytes is the bound (the tests pass a small one).
SequenceFileBytes readSequenceBytes(const QString &path, qint64 maxBytes = kMaxSequenceFileBytes);

struct SequenceFileRead {
    QList<SequenceStep> steps;
    // The file could not be read: why, as readSequenceBytes() says.
    QString readProblem;
    // It was read, and this line is wrong.
    std::optional<SequenceError> error;

    bool ok() const { return readProblem.isEmpty() && !error; }
    // For the operator, with the file's name as given: "no se pudo leer NAME: why" or
    // "NAME: línea 4: ...". Empty when ok().
    QString message(const QString &name) const;
};

// readSequenceBytes() then parseSequence().
SequenceFileRead readSequenceFile(const QString &path);

} // namespace fiscal
