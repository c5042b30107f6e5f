#include "sequencerun/runsecrets.h"

namespace fiscal {

StepPassword RunSecrets::secretFor(const SequenceStep &step)
{
    const QString name = secretName(step);
    if (const auto held = m_held.constFind(name); held != m_held.cend() && !held->isEmpty())
        return {*held, {}};
    StepPassword found = m_source ? m_source(step) : StepPassword{};
    if (!found.bytes.isEmpty())
        return found;
    if (!m_ask)
        return found;
    StepPassword asked = m_ask(name, step);
    if (asked.bytes.isEmpty()) {
        // What the command's own control lacked says more than a dialog that was closed.
        if (!found.missing.isEmpty())
            asked.missing = found.missing;
        return asked;
    }
    m_held.insert(name, asked.bytes);
    return asked;
}

} // namespace fiscal
