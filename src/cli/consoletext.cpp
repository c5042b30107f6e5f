#include "cli/consoletext.h"

#include <QFile>
#include <QStringDecoder>

#ifdef Q_OS_WIN
#include "base/windowsapi.h"
// After windows.h, whose types it uses.
#include <shellapi.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace fiscal {

namespace {

#ifdef Q_OS_WIN
bool g_joinedConsole = false;
#endif

// What a secret line may hold; the rest of a longer line is read and dropped.
constexpr qsizetype kMaxSecretLength = 4096;

QString decodeLine(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(line);
    if (utf8.hasError())
        text = QString::fromLocal8Bit(line);
    return text;
}

QString readInputLine()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return {};
    const QByteArray line = input.readLine(kMaxSecretLength + 2);
    // What is past the bound is not part of any secret the printer takes: read and dropped.
    for (QByteArray rest = line; !rest.isEmpty() && !rest.endsWith('\n');)
        rest = input.readLine(kMaxSecretLength);
    return decodeLine(line);
}

#ifdef Q_OS_WIN
HANDLE standardHandle(std::FILE *stream)
{
    return ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}
#endif

} // namespace

QStringList programArguments(int argc, char *argv[])
{
    QStringList arguments;
#ifdef Q_OS_WIN
    int count = 0;
    if (wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments.append(QString::fromWCharArray(wide[i]));
        ::LocalFree(wide);
        return arguments;
    }
#endif
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

bool writeText(std::FILE *stream, const QString &text)
{
#ifdef Q_OS_WIN
    const HANDLE handle = standardHandle(stream);
    if (isConsole(handle)) {
        std::fflush(stream);
        const std::wstring wide = text.toStdWString();
        DWORD written = 0;
        return ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                               nullptr)
               && written == static_cast<DWORD>(wide.size());
    }
    const QByteArray bytes = text.toUtf8();
#else
    const QByteArray bytes = text.toLocal8Bit();
#endif
    return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream)
               == static_cast<size_t>(bytes.size())
           && std::fflush(stream) == 0 && !std::ferror(stream);
}

bool standardInputIsTerminal()
{
#ifdef Q_OS_WIN
    return isConsole(::GetStdHandle(STD_INPUT_HANDLE));
#else
    return ::isatty(STDIN_FILENO) == 1;
#endif
}

QString readSecretLine(const QString &prompt)
{
#ifdef Q_OS_WIN
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (!input || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &saved))
        return readInputLine();
    writeText(stderr, prompt);
    ::SetConsoleMode(input, (saved | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    QString line;
    wchar_t buffer[256];
    DWORD read = 0;
    while (::ReadConsoleW(input, buffer, 256, &read, nullptr) && read > 0) {
        line += QString::fromWCharArray(buffer, static_cast<qsizetype>(read));
        if (line.endsWith(QLatin1Char('\n')) || line.size() > kMaxSecretLength)
            break;
    }
    ::SetConsoleMode(input, saved);
    writeText(stderr, QStringLiteral("\n"));
    const qsizetype end = line.indexOf(QLatin1Char('\n'));
    line = line.left(end < 0 ? kMaxSecretLength : end);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line.left(kMaxSecretLength);
#else
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    const bool quiet = terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &noEcho);
        writeText(stderr, prompt);
    }
    QString line = readInputLine();
    if (quiet) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputc('\n', stderr);
    }
    return line;
#endif
}

void joinParentConsole()
{
#ifdef Q_OS_WIN
    const bool outputMissing =
        !standardHandle(stdout) || standardHandle(stdout) == INVALID_HANDLE_VALUE;
    const bool errorMissing =
        !standardHandle(stderr) || standardHandle(stderr) == INVALID_HANDLE_VALUE;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    const bool inputMissing = !input || input == INVALID_HANDLE_VALUE;
    if (!outputMissing && !errorMissing && !inputMissing)
        return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    g_joinedConsole = true;
    // Both the system's standard handles (writeText writes to them) and the C streams.
    const auto open = [](const wchar_t *name, DWORD which) {
        const HANDLE handle =
            ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            ::SetStdHandle(which, handle);
    };
    if (outputMissing) {
        open(L"CONOUT$", STD_OUTPUT_HANDLE);
        std::freopen("CONOUT$", "w", stdout);
    }
    if (errorMissing) {
        open(L"CONOUT$", STD_ERROR_HANDLE);
        std::freopen("CONOUT$", "w", stderr);
    }
    if (inputMissing) {
        open(L"CONIN$", STD_INPUT_HANDLE);
        std::freopen("CONIN$", "r", stdin);
    }
#endif
}

void leaveParentConsole()
{
#ifdef Q_OS_WIN
    if (g_joinedConsole)
        ::FreeConsole();
    g_joinedConsole = false;
#endif
}

} // namespace fiscal
