#pragma once
// The console's settings, read and never written. Each one is looked up, in this order, in
// an environment variable, the user's file $XDG_CONFIG_HOME/fiscal-console/fiscal-console.conf,
// the system-wide files (/etc/xdg/fiscal-console/fiscal-console.conf, or the same name under
// each entry of $XDG_CONFIG_DIRS), and otherwise has its built-in default. The files are INI
// files whose values are read as written (settingsfile.h); a value is checked where it is
// used, and a malformed one is reported by naming its file and key (or its variable). What a
// file holds that the console cannot use is reported at start-up (checkFiles).

#include "settings/settingsfile.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace fiscal::settings {

// A directory of links COM1, COM2, ... to serial devices.
inline constexpr char kPortsVariable[] = "FISCAL_CONSOLE_PORTS";
// Scheme and host (and port) of the provisioning service.
inline constexpr char kServiceUrlVariable[] = "FISCAL_CONSOLE_SERVICE_URL";
// Where the firmware flow keeps its images and its script.
inline constexpr char kFirmwareDirVariable[] = "FISCAL_CONSOLE_FIRMWARE_DIR";
// Where the traffic log is written as it happens, a file per day.
inline constexpr char kLogDirVariable[] = "FISCAL_CONSOLE_LOG_DIR";
// The folder of the serial devices' stable names, udev's /dev/serial/by-id unless this is set
// (tests build a folder of their own).
inline constexpr char kSerialByIdVariable[] = "FISCAL_CONSOLE_SERIAL_BY_ID";
inline constexpr char kSerialByIdFolder[] = "/dev/serial/by-id";

inline constexpr char kPortsDirectoryKey[] = "ports/directory";
inline constexpr char kServiceUrlKey[] = "provisioning/url";
inline constexpr char kFirmwareDirKey[] = "firmware/directory";
inline constexpr char kLogDirKey[] = "log/directory";

// "ports/COM" followed by the port number as the window shows it.
QString portKey(const QString &number);

// The user's settings file, whether it exists or not.
QString userFile();
// The machine's settings files, read after the user's (on Windows in C:\ProgramData).
QStringList systemFiles();
// Every settings file that is looked at, the user's first, then the system-wide ones; only
// the names that something is at (a directory or a link that leads nowhere counts: it is
// reported, not taken for a missing file).
QStringList existingFiles();
// The existing settings files that cannot be read: their settings are not used.
QStringList unreadableFiles();

// A settings file larger than this is not read at all: nobody writes a megabyte of settings,
// and reading such a file at every press would hold the window.
inline constexpr qint64 kMaxFileBytes = qint64(1024) * 1024;

// A settings file's bytes, or why it cannot be read ("es un directorio", "sin permiso de
// lectura", ...). Only a regular file of at most kMaxFileBytes is read; a named pipe is never
// opened and nothing here waits.
struct FileRead {
    bool ok = false;
    QByteArray bytes;
    QString reason;
};
FileRead readFile(const QString &path);

// What the console cannot use in one settings file.
struct FileFindings {
    QString file;
    QList<Finding> findings;
};

// Every settings file that exists (or may exist, in a directory the user cannot enter),
// checked: one that cannot be read, sections and keys the console does not know, lines that
// are not "key=value". Only files with findings are listed; a missing file is no finding.
QList<FileFindings> checkFiles();

// For the operator: one sentence, then each file's path and its findings with their line
// numbers. Empty when there are none.
QString findingsText(const QList<FileFindings> &files);

// One setting's value and where it came from.
struct Value {
    QString text;     // empty when the setting is set nowhere
    QString variable; // the environment variable that gave it
    QString file;     // or the settings file ...
    QString key;      // ... and the key in it ("section/key") ...
    int line = 0;     // ... on this line of it
    // Why the value cannot be used (a control character in it); empty when it can. A value with
    // a problem is set but never used: its user reports it with malformedMessage.
    QString problem;

    bool isSet() const { return !variable.isEmpty() || !file.isEmpty(); }
    // In the operator's words, as the file is written: "la variable de entorno X" or "la
    // entrada url de [provisioning] del archivo F, línea 3".
    QString origin() const;
};

// The lines of a settings file that set a key, as the operator writes them: "[provisioning]",
// a line break, then "url=<value>".
QString iniLines(const QString &key, const QString &value);

// The variable when it is set and not empty, else the first file that has the key.
Value lookup(const char *variable, const QString &key);

// "<origin>, no es válida: "<text>" (<what is expected>)." (the comma after a file's line),
// the text quoted at most 200 characters. A value with a problem gives that instead of what is
// expected.
QString malformedMessage(const Value &value, const QString &expected);

// Whether a value is an absolute path, the form of every path setting.
bool isAbsolutePath(const QString &text);

// How a port number maps to a device, most specific first: the variable's directory, then in
// the user's file ports/COM<n> or ports/directory, then the same in the system-wide files.
struct PortSetting {
    enum class Kind { None, Device, Directory };
    Kind kind = Kind::None;
    Value value;
};
PortSetting portSetting(const QString &number);

Value serviceUrl();
// FISCAL_CONSOLE_FIRMWARE_DIR, else firmware/directory, else not set (empty).
Value firmwareDirectory();
// FISCAL_CONSOLE_LOG_DIR, else log/directory, else not set (empty): no log is written.
Value logDirectory();

} // namespace fiscal::settings
