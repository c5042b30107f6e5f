#pragma once
// A run as JSON Lines, for scripts: one object per step as it ends, then one for the summary,
// each on a line of its own, UTF-8, ending in LF. Pure functions; the caller prints them.
//
// A step:    {"step":3,"of":12,"round":1,"caption":"Reporte X","verdict":"correcta","ok":true,
//             "ms":57,"sent":"[STX]#9[FS]X[FS]T[ETX]0123","reply":"[STX]#0600...",
//             "captured":{"serie":"XQZ4302718"}}
//   verdict is stepVerdictPhrase(); ms is null when nothing came; sent and reply are in the
//   readable form "Enviado" and "Recibido" use, the secret as "*"; captured is {} without
//   guardar.
// The summary: {"summary":"12 pasos: 11 correctos, 1 fallido","total":12,"correct":11,
//               "failed":1,"notRun":0,"ok":false,"end":"error","message":"Detenida en ..."}
//   end is "completa", "error", "detenida", "sin clave" or "cierre" (RunEnd), message empty when
//   the run completed; a caller that ends a run otherwise (a signal) passes its own end and
//   message.

#include "sequencerun/sequenceresult.h"

#include <QByteArray>
#include <QString>

namespace fiscal {

QByteArray jsonStepLine(const StepResult &result);

QByteArray jsonSummaryLine(const RunSummary &summary);
QByteArray jsonSummaryLine(const RunSummary &summary, const QString &end, const QString &message);

// "completa", "error", ... as the summary's end.
QString runEndName(RunEnd end);

} // namespace fiscal
