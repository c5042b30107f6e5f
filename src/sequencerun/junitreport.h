#pragma once
// A run as JUnit XML, the report GitLab and Jenkins both show: <testsuites> holding one
// <testsuite name=FILE-STEM> per round (tests, failures, errors, skipped, time), its
// <properties> (puerto, dispositivo, versión, archivo, inicio in ISO 8601, and fin when the run
// ended early), and one <testcase classname=FILE-STEM name="paso 3 Reporte X" time=SECONDS> per
// step of the file: nothing inside for "correcta", <failure message=VERDICT> for a reply that was
// wrong, late or missing, <error message=VERDICT> for a step that could not be sent, <skipped/>
// for a step that did not run. A failure or error holds what went out and the reply, in the
// readable form; a step's kept values go in its <system-out>. With several rounds a step's name
// starts "vuelta 2/3, ". Secrets never reach it: the results hold them masked.

#include "sequencerun/runreport.h"

#include <QByteArray>
#include <QString>

namespace fiscal {

// The whole document, UTF-8.
QByteArray junitXml(const RunReport &report);

// Writes junitXml(report) to path atomically (QSaveFile: a reader sees the old file or the
// whole new one, never half). The problem for the operator, or an empty text.
QString writeJUnitReport(const QString &path, const RunReport &report);

} // namespace fiscal
