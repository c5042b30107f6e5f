#pragma once
// Which device a port number of the window opens on this system, and why.

#include <QString>

namespace fiscal {

// The device name the window builds for a port number: this prefix, then the number as shown.
inline const QString kComPrefix = QStringLiteral("\\\\.\\COM");

// The port numbers the window's "Puerto" and the command line's --port take.
inline constexpr int kMinPortNumber = 0;
inline constexpr int kMaxPortNumber = 100;

struct PortMapping {
    QString device;  // the device path, empty when the name maps to nothing
    QString origin;  // how it was found, in the operator's words
    QString problem; // a malformed setting, in the operator's words; empty when none
    // The setting that decided it: advice about the mapping goes there.
    struct Source {
        enum class Kind {
            BuiltIn,       // no setting: COM<n> is /dev/ttyS<n-1>
            Variable,      // the variable's directory of links (it wins over every file)
            FileDevice,    // a file's COM<n> entry
            FileDirectory, // a file's directory of links
        };
        Kind kind = Kind::BuiltIn;
        QString variable;  // for Variable
        QString file;      // for FileDevice and FileDirectory
        int line = 0;      // of the entry in the file; 0 when not known
        QString directory; // for Variable and FileDirectory
    };
    Source source = {};
};

// "\\.\COM<n>": $FISCAL_CONSOLE_PORTS/COM<n>, else the settings files' ports/COM<n> (a device)
// or ports/directory (a directory of COM<n> links), else /dev/ttyS<n-1>. A name that starts
// with "/" is used as given; on Windows every name is. Port numbers run from 1.
PortMapping mapPortName(const QString &deviceName);

} // namespace fiscal
