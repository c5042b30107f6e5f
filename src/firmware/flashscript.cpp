#include "firmware/flashscript.h"

#include "commands/encoding.h"

#include <QDir>
#include <QFile>

namespace fiscal {

namespace {

// The tool's options for each image: the module's USB identity, alternate setting 0 and the
// image's load address; the last image also makes the module leave programming mode.
struct ScriptLine {
    const char *start;
    const char *image;
};
constexpr ScriptLine kScript[] = {
    {"dfu-util -d 2b04:d006 -a 0 -s 0x08020000 -D ", "system-part1.bin"},
    {"dfu-util -d 2b04:d006 -a 0 -s 0x8060000 -D ", "system-part2.bin"},
    {"dfu-util -d 2b04:d006 -a 0 -s 0x080A0000:leave -D ", "vor261.bin"},
};

} // namespace

QString programFilePath(const QString &directory, const QString &name)
{
    return QDir::toNativeSeparators(QDir(directory).filePath(name));
}

QString flashToolName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("dfu-util.exe");
#else
    return QStringLiteral("dfu-util");
#endif
}

QStringList firmwareImages()
{
    return {QStringLiteral("vor261.bin"), QStringLiteral("system-part1.bin"),
            QStringLiteral("system-part2.bin")};
}

bool programDirectoryRefused(const QString &programDirectory)
{
#ifdef Q_OS_WIN
    // cmd.exe reads % as the start of a variable, also inside double quotes; a double quote
    // cannot stand in a Windows path anyway. The script is single-byte text: a letter without
    // a Windows-1252 byte would name another file.
    if (programDirectory.contains(QLatin1Char('"')) || programDirectory.contains(QLatin1Char('%')))
        return true;
    return commands::fromWindows1252(commands::toWindows1252(programDirectory)) != programDirectory;
#else
    for (const QChar c : programDirectory) {
        if (c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`')
            || c == QLatin1Char('\\'))
            return true;
    }
    return false;
#endif
}

QString refusedDirectoryCharacters()
{
#ifdef Q_OS_WIN
    return QStringLiteral("contiene \" o %, o una letra que prog.bat no puede escribir");
#else
    return QStringLiteral("contiene \", $, ` o \\");
#endif
}

QStringList flashScriptLines(const QString &programDirectory)
{
    QStringList lines;
    for (const ScriptLine &line : kScript) {
        lines.append(QLatin1String(line.start) + QLatin1Char('"')
                     + programFilePath(programDirectory, QLatin1String(line.image))
                     + QLatin1Char('"'));
    }
    return lines;
}

QByteArray scriptFileBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
#ifdef Q_OS_WIN
        bytes += commands::toWindows1252(line);
#else
        // sh looks the paths up by the file system's own bytes.
        bytes += QFile::encodeName(line);
#endif
        bytes += "\r\n";
    }
    return bytes;
}

} // namespace fiscal
