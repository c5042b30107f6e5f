#include "cli/secretinput.h"

#include "cli/consoletext.h"
#include "cli/standardstreams.h"
#include "commands/encoding.h"
#include "sequences/stepoptions.h"

#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <termios.h>
#include <unistd.h>
#endif

namespace fiscal {

namespace {

// Lines looked through for one name before giving up on it.
constexpr int kMaxLinesPerSecret = 256;

const QString kBareName = QStringLiteral("clave");

// "nombre=valor", or a bare line for "[clave]".
std::pair<QString, QByteArray> namedLine(const QByteArray &line)
{
    const qsizetype equals = line.indexOf('=');
    if (equals > 0) {
        const QString name = QString::fromUtf8(line.first(equals));
        if (isValueName(name))
            return {name, line.mid(equals + 1)};
    }
    return {kBareName, line};
}

void chopLineEnd(QByteArray &line)
{
    if (line.endsWith('\r'))
        line.chop(1);
}

// At most `room` bytes of standard input; 0 at its end, -1 on an error (errno says which).
qint64 readSome(char *into, qsizetype room)
{
#ifdef Q_OS_UNIX
    return ::read(STDIN_FILENO, into, size_t(room));
#else
    const size_t got = std::fread(into, 1, 1, stdin);
    Q_UNUSED(room);
    return got == 1 ? 1 : (std::ferror(stdin) ? -1 : 0);
#endif
}

} // namespace

SecretInput::SecretInput(std::function<bool()> interrupted) : m_interrupted(std::move(interrupted))
{
}

SecretInput::Line SecretInput::readLine(QByteArray &line)
{
    for (;;) {
        if (const qsizetype end = m_pending.indexOf('\n'); end >= 0) {
            line = m_pending.first(end);
            m_pending.remove(0, end + 1);
            chopLineEnd(line);
            return Line::Read;
        }
        if (m_pending.size() > kMaxSecretLine) {
            m_problem = QStringLiteral("una línea de la entrada estándar pasa de %1 bytes; no se "
                                       "lee más de ella")
                            .arg(kMaxSecretLine);
            m_pending.clear();
            return Line::Refused;
        }
        if (m_ended) {
            if (m_pending.isEmpty())
                return Line::Ended;
            // The last line, without its line end.
            line = std::exchange(m_pending, {});
            chopLineEnd(line);
            return Line::Read;
        }
        char chunk[1024];
        const qsizetype room =
            std::min<qsizetype>(qsizetype(sizeof chunk), kMaxSecretLine + 1 - m_pending.size());
        const qint64 got = readSome(chunk, room);
        if (got > 0) {
            m_pending.append(chunk, got);
        } else if (got == 0) {
            m_ended = true;
        } else {
#ifdef Q_OS_UNIX
            if (errno == EINTR && !(m_interrupted && m_interrupted()))
                continue;
            if (errno == EINTR) {
                m_problem = QStringLiteral("la lectura se interrumpió");
                return Line::Refused;
            }
            m_problem = QStringLiteral("no se pudo leer la entrada estándar: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
#else
            m_problem = QStringLiteral("no se pudo leer la entrada estándar");
#endif
            return Line::Refused;
        }
    }
}

std::optional<QByteArray> SecretInput::readFromTerminal(const QString &name,
                                                        const SequenceStep &step)
{
#ifdef Q_OS_UNIX
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0)
        return std::nullopt;
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // Put back by the signal handlers too, should a signal end the program meanwhile.
    rememberTerminal(&saved);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    const QString prompt = name == kBareName
                               ? QStringLiteral("Clave para \"%1\": ").arg(step.caption)
                               : QStringLiteral("Clave «%1» para \"%2\": ").arg(name, step.caption);
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    QByteArray line;
    const Line read = readLine(line);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    forgetTerminal();
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (read != Line::Read)
        return QByteArray();
    return line;
#else
    // The console's own line input with its echo off.
    const QString prompt = name == kBareName
                               ? QStringLiteral("Clave para \"%1\": ").arg(step.caption)
                               : QStringLiteral("Clave «%1» para \"%2\": ").arg(name, step.caption);
    return readSecretLine(prompt).toUtf8();
#endif
}

StepPassword SecretInput::secret(const QString &name, const SequenceStep &step)
{
    const auto fromLine = [&name](const QByteArray &value) -> StepPassword {
        if (value.isEmpty())
            return {{},
                    name == kBareName
                        ? QStringLiteral("la clave leída de la entrada estándar está vacía")
                        : QStringLiteral("la clave «%1» leída de la entrada estándar está vacía")
                              .arg(name)};
        return {commands::toWindows1252(QString::fromUtf8(value)), {}};
    };
    if (const auto given = m_given.constFind(name); given != m_given.cend())
        return fromLine(*given);
    if (!standardInputOpenAtStart())
        return {{},
                QStringLiteral("la entrada estándar estaba cerrada al empezar: no hay de dónde "
                               "leer la clave «%1»")
                    .arg(name)};
    const auto why = [this, &name] {
        return m_problem.isEmpty()
                   ? QStringLiteral("la entrada estándar terminó sin la clave «%1»").arg(name)
                   : m_problem;
    };
    if (!m_problem.isEmpty())
        return {{}, why()};

    if (standardInputIsTerminal()) {
        const std::optional<QByteArray> typed = readFromTerminal(name, step);
        if (typed) {
            if (typed->isEmpty() && !m_problem.isEmpty())
                return {{}, why()};
            return fromLine(*typed);
        }
    }
    for (int lines = 0; lines < kMaxLinesPerSecret; ++lines) {
        QByteArray line;
        if (readLine(line) != Line::Read)
            return {{}, why()};
        auto [lineName, value] = namedLine(line);
        if (lineName == name)
            return fromLine(value);
        // For a later step; the first line for a name counts.
        if (!m_given.contains(lineName))
            m_given.insert(lineName, value);
    }
    return {
        {},
        QStringLiteral("ninguna de las %1 líneas leídas de la entrada estándar da la clave «%2»")
            .arg(kMaxLinesPerSecret)
            .arg(name)};
}

} // namespace fiscal
