#pragma once
// Reports, queries and printer services.
// Buttons served: "Reporte Z" (btrepz), "Reporte X" (btrepx), "Memoria F" (repMemNF),
// "Memoria #" (RepMemoriaNumero), "Memoria AUD" (Button15), "Estatus Fiscal" (estatus),
// "Serial" (BtSerial), "Lee Reloj" (Leereloj), "Cambio de Fecha " (btcambiofecha),
// "Ahora" (btactual, sends nothing), "Cortar Papel" (Cortar), "Gaveta" (Gaveta), "LF" (Button1),
// "Registro" (Button23), "RAM" (Button24), "RAM_CLEAR" (Button5), "Reset" (btreset, raw),
// "INT S"/"INT R"/"INT Q" (ints, intr, intq, raw), hidden "Logo" (Logo), hidden "Display"
// (Display471).

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace fiscal::commands {

// "Reporte Z": "9", FS, "Z", FS, "T".
QByteArray btrepzPayload();
// "Reporte X": "9", FS, "X", FS, "T".
QByteArray btrepxPayload();
// "Memoria F": ":", FS, desf, FS, hasf, FS, character 1 of the shown text of `modmem`.
QByteArray repMemNFPayload(const QString &desf, const QString &hasf, const QString &modmemShown);
// "Memoria #": ";", FS, desn, FS, hasn, FS, character 1 of the shown text of `modmem`.
QByteArray repMemoriaNumeroPayload(const QString &desn, const QString &hasn,
                                   const QString &modmemShown);
// "Memoria AUD": 0xBA, FS, picked index of `edtipd` + 1 ("0" for none), FS, ednum.
QByteArray button15Payload(int edtipdPickedIndex, const QString &ednum);
// "Estatus Fiscal": "8", FS, character 2 of the picked entry of `opciones` (none: empty).
QByteArray estatusPayload(int opcionesPickedIndex, const QString &opcionesPickedText);
// "Serial": 0x80.
QByteArray btSerialPayload();
// "Lee Reloj": "Y".
QByteArray leerelojPayload();
// "Cambio de Fecha ": "X", FS, edfecha, FS, edhora.
QByteArray btcambiofechaPayload(const QString &edfecha, const QString &edhora);

// "Ahora": the texts for `edfecha` (yymmdd, year - 2000) and `edhora` (hhmmss), each number
// written "%2.2d". Nothing is sent.
struct ClockTexts {
    QString edfecha;
    QString edhora;
};
ClockTexts btactualTexts(const QDate &date, const QTime &time);
ClockTexts btactualTexts(const QDateTime &now); // the window passes QDateTime::currentDateTime()

// "Cortar Papel": "K".
QByteArray cortarPayload();
// "Gaveta": "{".
QByteArray gavetaPayload();
// "LF": "P".
QByteArray button1Payload();
// "Registro": 0x82, FS, byte 65 + picked index of `cbreg` ("@" for none).
QByteArray button23Payload(int cbregPickedIndex);
// "RAM": 0x82, FS, ">".
QByteArray button24Payload();
// "RAM_CLEAR": 0xBF.
QByteArray button5Payload();

// "Reset": the text "Enviado" shows, then the raw bytes 0x07 to 0x0E for WritePort (unframed).
QString btresetEchoText();
QByteArray btresetBytes();
// "INT S", "INT R", "INT Q": raw bytes for WritePort (unframed).
QByteArray intsBytes();
QByteArray intrBytes();
QByteArray intqBytes();

// Hidden "Logo": "U".
QByteArray logoPayload();
// Hidden "Display": "Q", FS, edlinea (sent also when empty).
QByteArray display471Payload(const QString &edlinea);

} // namespace fiscal::commands
