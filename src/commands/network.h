#pragma once
// Network module commands.
// Buttons served: "Envia Estatus" (Button37), "Envia Peticion" (Button36), "Enviar Z"
// (Button34), "Wifi Status" (Button20), "SET WIFI" (Button35), "CLEAR WIFI" (Button7),
// "SET IP" (Button40), "Constancia conexion FISCAL" (Button41), "LISTA WIFI" (Button6),
// "Obtener IP" (Button39), "Prueba de conexion SERVER" (Button42), "Conectarse WIFI"
// (Button43), "Redes Disponibles" (Button45), "Set Antena" (setantena), "Comando Remoto"
// (Button44), "Envar Pass" (Button9).

#include <QByteArray>
#include <QString>

namespace fiscal::commands {

// "Envia Estatus": 0xB8.
QByteArray button37Payload();
// "Envia Peticion": 0xB9.
QByteArray button36Payload();
// "Enviar Z": 0xBC, FS, nzc.
QByteArray button34Payload(const QString &nzc);
// "Wifi Status": 0xBD.
QByteArray button20Payload();

// A payload whose last `maskLength` bytes the "Enviado" echo shows as "*".
struct MaskedPayload {
    QByteArray payload;
    qsizetype maskLength = 0;
};
// "SET WIFI": 0xBE, FS, ssid, FS, pass; maskLength = byte length of the Windows-1252 pass.
MaskedPayload button35Payload(const QString &ssid, const QString &pass);

// "CLEAR WIFI": 0xC0.
QByteArray button7Payload();

struct IpSettings {
    int dhcpSelectedIndex = 0;
    QString ip;
    QString mask;
    QString gw;
    QString dns;
};
// "SET IP": 0xC1, FS, selected index of `dhcp` + 1, FS, ip, FS, mask, FS, gw, FS, dns.
QByteArray button40Payload(const IpSettings &settings);

// "Constancia conexion FISCAL": 0xC2.
QByteArray button41Payload();
// "LISTA WIFI": 0xC3.
QByteArray button6Payload();
// "Obtener IP": 0xC4.
QByteArray button39Payload();
// "Prueba de conexion SERVER": 0xC5.
QByteArray button42Payload();
// "Conectarse WIFI": 0xC6.
QByteArray button43Payload();
// "Redes Disponibles": 0xC7.
QByteArray button45Payload();
// "Set Antena": 0xC8, FS, "I" for the selected index 0 of `radioantena`, "E" for any other.
QByteArray setantenaPayload(int radioantenaSelectedIndex);
// "Comando Remoto": 0xCA.
QByteArray button44Payload();
// "Envar Pass": 0xBB, FS, passcom; maskLength = byte length of the Windows-1252 password.
MaskedPayload button9Payload(const QString &passcom);

} // namespace fiscal::commands
