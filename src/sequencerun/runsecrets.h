#pragma once
// The secrets of one run, by name: "[clave]" is "clave", "[clave:nombre]" is nombre. When a
// step needs one it is taken, in this order, from what the run already holds under that name
// (asked earlier in the run, or the password "Obtener PASS" fetched in a "flujo=clave" step),
// from where the step's own command reads it (the window's PASS or PASSWORD), or else asked
// for once (a masked dialog, a line of standard input) and kept for the rest of the run. Held
// in memory only, for the run's lifetime.

#include "sequencerun/sequencerun.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace fiscal {

class RunSecrets final {
public:
    // The secret where the step's command reads it; empty bytes, and why, when it is not there.
    using Source = std::function<StepPassword(const SequenceStep &)>;
    // Asks for the secret `name` once; empty bytes, and why, when none was given.
    using Ask = std::function<StepPassword(const QString &name, const SequenceStep &)>;

    RunSecrets(Source source, Ask ask) : m_source(std::move(source)), m_ask(std::move(ask)) {}

    // For SequenceRun's password hook.
    StepPassword secretFor(const SequenceStep &step);

    // The run's own value for name from now on (the password a "flujo=clave" step fetched).
    void set(const QString &name, const QByteArray &bytes) { m_held.insert(name, bytes); }
    bool holds(const QString &name) const { return m_held.contains(name); }

private:
    Source m_source;
    Ask m_ask;
    QHash<QString, QByteArray> m_held;
};

} // namespace fiscal
