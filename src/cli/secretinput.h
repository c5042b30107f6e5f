#pragma once
// The secrets of a run without a window, from standard input. Each distinct name is read once,
// when the first step that needs it comes: on a terminal the operator is asked for it and what
// is typed is not echoed; otherwise from the lines piped in, in the order the secrets are first
// needed, each "nombre=valor" (the text before the first "=" a name, as "[clave:nombre]"
// takes) or a bare line, which is "[clave]". A line for a name not needed yet is kept for when
// it is. Only a standard input that was open when the program started is read, a line of at
// most 4096 bytes; nothing read is ever printed.

#include "sequencerun/sequencerun.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace fiscal {

// A line of standard input longer than this is refused, and nothing more is read.
inline constexpr qsizetype kMaxSecretLine = 4096;

class SecretInput final {
public:
    // interrupted: a signal came; a read waiting for a line ends then.
    explicit SecretInput(std::function<bool()> interrupted);

    // For RunSecrets' ask: the secret's bytes in the printer's code page, or why there are none.
    StepPassword secret(const QString &name, const SequenceStep &step);

private:
    enum class Line { Read, Ended, Refused };
    // The next line, without its line end.
    Line readLine(QByteArray &line);
    std::optional<QByteArray> readFromTerminal(const QString &name, const SequenceStep &step);

    std::function<bool()> m_interrupted;
    QHash<QString, QByteArray> m_given;
    QByteArray m_pending;
    bool m_ended = false;
    // Why nothing more is read from standard input (a line too long, a read that failed).
    QString m_problem;
};

} // namespace fiscal
