#include "link/writeoutcome.h"

#include "base/outsidetext.h"
#include "base/protocol.h"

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

QString writeFailureMessage(const WriteOutcome &outcome, const PortStatus &status)
{
    const bool partly = outcome.result == WriteResult::Partial;
    QString reason;
    if (status.state == PortState::Disconnected) {
        reason = QStringLiteral("El dispositivo se desconectó (%1): %2 La consola abre el "
                                "puerto de nuevo en cuanto el dispositivo vuelve; compruebe el "
                                "cable o el adaptador USB.")
                     .arg(quoteOutside(status.device),
                          partly ? QStringLiteral("el resto del comando no se envió.")
                                 : QStringLiteral("el comando no se envió."));
    } else if (outcome.result == WriteResult::NoPort) {
        reason = QStringLiteral("El puerto está cerrado: pulse «Abrir Puerto».");
    } else if (partly) {
        reason = QStringLiteral("La línea no tomó el resto en %1 ms: la impresora dejó de leer "
                                "(apagada, ocupada o sin cable). Lo que salió ya va hacia la "
                                "impresora y el resto no se enviará; el puerto sigue abierto. "
                                "Compruebe la impresora y vuelva a enviar el comando.")
                     .arg(protocol::kWriteTimeout.count());
    } else {
        reason = QStringLiteral("La línea no tomó los datos en %1 ms: la impresora no los está "
                                "leyendo (apagada, ocupada o sin cable). El comando no se envió "
                                "y el puerto sigue abierto; compruebe la impresora y vuelva a "
                                "intentarlo.")
                     .arg(protocol::kWriteTimeout.count());
    }
    QString first = kUnableToWrite;
    if (partly)
        first += QLatin1Char('\n') + partlySentText(outcome.left, outcome.total);
    return first + QStringLiteral("\n\n") + reason;
}

} // namespace fiscal
