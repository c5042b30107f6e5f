#include "link/writeoutcome.h"

namespace fiscal {

namespace {

const QString kUnableToWrite = QStringLiteral("Unable to write port");

} // namespace

QString partlySentText(qsizetype left, qsizetype total)
{
    return QStringLiteral("enviado en parte: %1 de %2 bytes").arg(left).arg(total);
}

QString notWrittenReason(WriteResult result)
{
    switch (result) {
    case WriteResult::Written:
        return {};
    case WriteResult::NoPort:
        return QStringLiteral("puerto cerrado");
    case WriteResult::Failed:
    case WriteResult::Partial:
        break;
    }
    return kUnableToWrite;
}

QString notWrittenReason(const WriteOutcome &outcome)
{
    if (outcome.result == WriteResult::Partial)
        return partlySentText(outcome.left, outcome.total);
    return notWrittenReason(outcome.result);
}

QString writeFailureMessage(const WriteOutcome &outcome)
{
    if (outcome.result == WriteResult::Partial)
        return kUnableToWrite + QLatin1Char('\n') + partlySentText(outcome.left, outcome.total);
    return kUnableToWrite;
}

} // namespace fiscal
