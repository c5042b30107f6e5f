#pragma once
// Bytes as a sequence file writes them: the readable form "Enviado" shows ("[STX]", "[ETX]",
// "[FS]", the space and the characters 0x2C to 0x7A as themselves, any other byte as "["
// decimal "]"), except that "[" itself is written "[91]", so that the text reads back byte for
// byte. Any byte may also be written in decimal, with leading zeros or not ("[2]", "[002]").
// The payload column and the options that hold bytes (estado=, error=, campoN=) share it.

#include "sequences/stepoptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace fiscal {

QString fileForm(QByteArrayView bytes);

struct ReadableColumn {
    QByteArray bytes;
    // Payload columns only: "{nombre}" where a kept value goes, in order.
    QList<ValuePlaceholder> placeholders;
    // Payload columns only: "[clave]" (an empty name) or "[clave:nombre]" at the end.
    std::optional<QString> secret;
    // The first thing wrong, or empty.
    QString problem;
};

enum class ReadableKind {
    Payload, // "[clave]", "[clave:nombre]" at the end and "{nombre}" anywhere as well
    Value,   // bytes only
};

ReadableColumn parseReadable(QStringView column, ReadableKind kind);

// At most this much of a bad token is shown in a problem, so that a line of noise stays
// readable.
QString shownToken(QStringView token);

} // namespace fiscal
