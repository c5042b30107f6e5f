#pragma once
// What "Actualizar FW" makes sure of before anything is sent to the printer: the Z report it
// starts with closes the fiscal day and cannot be taken back, so a missing flashing tool, a
// missing image or a script that cannot be written must be found before it.

#include <QString>
#include <optional>

namespace fiscal {

struct FirmwareCheckFailure {
    enum class Kind {
        DirectoryRefused, // the script could not name the directory safely
        ToolMissing,
        ImageMissing,
        ScriptNotWritable,
    };
    Kind kind = Kind::ToolMissing;
    // The status line's new text; empty when it keeps its text.
    QString label;
    QString message;
    // Shown in the error box rather than as a plain message.
    bool error = false;
};

// The first thing missing in the firmware directory, in the order: a usable directory, the
// flashing tool (there or on PATH), the three images, a writable script file. Every missing
// image is named at once, also after a missing tool. Each message names the directory looked
// in. Nothing is changed: an existing script keeps its content.
std::optional<FirmwareCheckFailure> checkFirmwareInstallation(const QString &firmwareDirectory);

} // namespace fiscal
