#pragma once
// "Unable to write port" as the operator reads it: the console's first line, then why.

#include <QString>

// No port was open.
inline const QString kWriteFailedPortClosed =
    QStringLiteral("Unable to write port\n\nEl puerto está cerrado: pulse «Abrir Puerto».");

// The line took nothing within the write's 100 ms; the port stays open.
inline const QString kWriteFailedLineFull = QStringLiteral(
    "Unable to write port\n\nLa línea no tomó los datos en 100 ms: la impresora no los está "
    "leyendo (apagada, ocupada o sin cable). El comando no se envió y el puerto sigue abierto; "
    "compruebe la impresora y vuelva a intentarlo.");

// The device went away, before or during the write.
inline QString writeFailedDeviceGone(const QString &device)
{
    return QStringLiteral("Unable to write port\n\nEl dispositivo se desconectó (%1): el comando "
                          "no se envió. La consola abre el puerto de nuevo en cuanto el "
                          "dispositivo vuelve; compruebe el cable o el adaptador USB.")
        .arg(device);
}

// The line's 100 ms ran out after part of the write had left.
inline QString writeFailedInPart(qsizetype left, qsizetype total)
{
    return QStringLiteral("Unable to write port\nenviado en parte: %1 de %2 bytes\n\nLa línea no "
                          "tomó el resto en 100 ms: la impresora dejó de leer (apagada, ocupada "
                          "o sin cable). Lo que salió ya va hacia la impresora y el resto no se "
                          "enviará; el puerto sigue abierto. Compruebe la impresora y vuelva a "
                          "enviar el comando.")
        .arg(left)
        .arg(total);
}
