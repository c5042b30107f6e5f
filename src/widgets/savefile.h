#pragma once
// How the console's windows save what the operator asks them to ("Guardar...").

#include <QByteArray>
#include <QString>

namespace fiscal {

class MessageReporter;

// Writes the bytes to the file at path whole or not at all (QSaveFile): a save that fails
// leaves the file as it was. A failure is told to the operator as "No se pudo guardar <what>
// en <path>: <why>" ("el historial", "la secuencia", ...). True when the file was saved.
bool saveFile(const QString &path, const QByteArray &bytes, const QString &what,
              MessageReporter &reporter);

} // namespace fiscal
