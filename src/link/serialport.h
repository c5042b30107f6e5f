#pragma once
// The serial port the link drives: QSerialPort, or on Windows the link's own port over the
// system's communications calls (link/winserialport.h), which has the part of QSerialPort's
// interface the link uses under the same names. Everything above the port is the same code on
// both systems.

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "link/winserialport.h"
#else
#include <QSerialPort>
#endif

namespace fiscal {

#ifdef Q_OS_WIN
using SerialPort = WinSerialPort;
#else
using SerialPort = QSerialPort;
#endif

} // namespace fiscal
