#include "cli/commandline.h"

#include "base/programversion.h"
#include "cli/consoletext.h"
#include "link/portmapping.h"
#include "settings/settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <iterator>

namespace fiscal {

namespace {

constexpr int kUsageError = 2;

// Qt's standard options, which QApplication acts on and takes out of the arguments itself, as
// Debian's Qt 6.4 does: each is taken as -name and as --name, and one with a value takes the
// next argument as it, whatever it looks like. The X11 ones are acted on under X11 only and
// are left alone elsewhere, as in any Qt program. Older X11 options of Qt (-fn, -bg, -sync,
// ...) are no longer acted on by Qt 6, so they are refused like any other.
struct QtOption {
    const char *name;
    const char *value; // how the help names its value; nullptr for an option without one
    bool joinable;     // the value may also follow as -name=value
    bool x11;
};

constexpr QtOption kQtOptions[] = {
    {"style", "estilo", true, false},
    {"stylesheet", "archivo", true, false},
    {"platform", "plataforma[:opciones]", false, false},
    {"platformpluginpath", "directorio", false, false},
    {"platformtheme", "tema", false, false},
    {"plugin", "plugin", false, false},
    {"qwindowgeometry", "geometría", false, false},
    {"qwindowicon", "icono", false, false},
    {"qwindowtitle", "título", false, false},
    {"reverse", nullptr, false, false},
    {"widgetcount", nullptr, false, false},
    {"session", "sesión", false, false},
    {"qmljsdebugger", "opciones", true, false},
    {"display", "pantalla", false, true},
    {"geometry", "geometría", false, true},
    {"title", "título", false, true},
    {"icon", "icono", false, true},
    {"name", "nombre", false, true},
    {"visual", "id", false, true},
    {"nograb", nullptr, false, true},
    {"dograb", nullptr, false, true},
};

// The arguments that are the program's: Qt's options and their values taken out.
struct OwnArguments {
    QStringList arguments; // the program's name first
    QString lackingValue;  // a Qt option that ends the line without the value it needs
};

OwnArguments withoutQtOptions(const QStringList &arguments)
{
    OwnArguments own;
    for (auto argument = arguments.cbegin(); argument != arguments.cend(); ++argument) {
        const QtOption *option = nullptr;
        bool joined = false;
        if (argument != arguments.cbegin() && argument->startsWith(QLatin1Char('-'))) {
            // Qt reads --name as -name.
            const QStringView name =
                QStringView(*argument).mid(argument->startsWith(QLatin1String("--")) ? 2 : 1);
            for (const QtOption &known : kQtOptions) {
                const QLatin1String knownName(known.name);
                joined = known.joinable && name.startsWith(knownName)
                         && name.mid(knownName.size()).startsWith(QLatin1Char('='));
                if (name == knownName || joined) {
                    option = &known;
                    break;
                }
            }
        }
        if (!option) {
            own.arguments.append(*argument);
        } else if (option->value && !joined) {
            if (std::next(argument) == arguments.cend()) {
                own.lackingValue = *argument;
                break;
            }
            ++argument;
        }
    }
    return own;
}

// The lines of --help that list Qt's options, the X11 ones on lines of their own.
QString qtOptionLines(bool x11)
{
    constexpr qsizetype kWidth = 79;
    const QString indent = x11 ? QStringLiteral("    ") : QStringLiteral("  ");
    QString lines;
    QString line = x11 ? QStringLiteral("  en X11: ") : indent;
    bool lineEmpty = true;
    for (const QtOption &option : kQtOptions) {
        if (option.x11 != x11)
            continue;
        QString item = QLatin1Char('-') + QLatin1String(option.name);
        if (option.value)
            item += QStringLiteral(" <%1>").arg(QString::fromUtf8(option.value));
        if (!lineEmpty && line.size() + 2 + item.size() > kWidth) {
            lines += line + QLatin1Char('\n');
            line = indent;
        } else if (!lineEmpty) {
            line += QStringLiteral("  ");
        }
        line += item;
        lineEmpty = false;
    }
    return lines + line + QLatin1Char('\n');
}

void print(std::FILE *stream, const QString &text)
{
    writeText(stream, text);
}

// The settings part of --help: where the files are and what they map, on this system.
QString settingsHelp()
{
#ifdef Q_OS_WIN
    return QStringLiteral(
               "Archivo de configuración (INI; el programa lo lee cada vez que usa un valor y\n"
               "nunca lo escribe):\n"
               "  %1\n"
               "  y, para todo el equipo, %2\n"
               "  [ports]\n"
               "  COM1=COM7                 el puerto 1 de la ventana abre COM7\n"
               "  [provisioning]\n"
               "  url=https://servidor      esquema y servidor del servicio de claves\n"
               "  [firmware]\n"
               "  directory=C:\\ruta        imágenes y guion de \"Actualizar FW\" y dfu-util.exe\n"
               "  [log]\n"
               "  directory=C:\\ruta        registro del tráfico, un archivo por día\n"
               "Un puerto n sin entrada en el archivo abre \\\\.\\COMn.\n"
               "\n"
               "Variables de entorno (ganan sobre el archivo):\n"
               "  %3   esquema y servidor del servicio de claves\n"
               "  %4  directorio de las imágenes del firmware\n"
               "  %5       directorio del registro del tráfico\n")
        .arg(QDir::toNativeSeparators(settings::userFile()),
             QDir::toNativeSeparators(settings::systemFiles().value(0)),
             QLatin1String(settings::kServiceUrlVariable),
             QLatin1String(settings::kFirmwareDirVariable),
             QLatin1String(settings::kLogDirVariable));
#else
    return QStringLiteral(
               "Archivo de configuración (INI; el programa lo lee cada vez que usa un valor y\n"
               "nunca lo escribe):\n"
               "  %1\n"
               "  y, para todo el sistema, /etc/xdg/fiscal-console/fiscal-console.conf\n"
               "  [ports]\n"
               "  COM1=/dev/ttyUSB0         el puerto 1 de la ventana abre este dispositivo\n"
               "  directory=/ruta           un directorio con enlaces COM1, COM2, ...\n"
               "  [provisioning]\n"
               "  url=https://servidor      esquema y servidor del servicio de claves\n"
               "  [firmware]\n"
               "  directory=/ruta           imágenes y guion de \"Actualizar FW\"\n"
               "  [log]\n"
               "  directory=/ruta           registro del tráfico, un archivo por día\n"
               "Un puerto n sin entrada en el archivo abre /dev/ttyS<n-1>.\n"
               "\n"
               "Variables de entorno (ganan sobre el archivo):\n"
               "  %2         directorio con enlaces COM1, COM2, ...\n"
               "  %3   esquema y servidor del servicio de claves\n"
               "  %4  directorio de las imágenes del firmware\n"
               "  %5       directorio del registro del tráfico\n"
               "\n"
               "Más detalles: man fiscal-console\n")
        .arg(settings::userFile(), QLatin1String(settings::kPortsVariable),
             QLatin1String(settings::kServiceUrlVariable),
             QLatin1String(settings::kFirmwareDirVariable),
             QLatin1String(settings::kLogDirVariable));
#endif
}

} // namespace

QString helpText()
{
    return QStringLiteral(
               "Uso: fiscal-console [opciones de Qt] [--help | --version]\n"
               "     fiscal-console --sequence ARCHIVO [--port N] [--repeat K] [--keep-going]\n"
               "                    [--timeout MS] [--junit ARCHIVO] [--json] [--log ARCHIVO]\n"
               "\n"
               "Consola de operador para una impresora fiscal en un puerto serie: abre el "
               "puerto,\nenvía cada comando de la impresora y muestra el tráfico en forma "
               "legible.\nSin --help, --version ni --sequence abre la ventana.\n"
               "\n"
               "Opciones:\n"
               "  -h, --help     muestra esta ayuda y termina\n"
               "  -v, --version  muestra la versión y termina\n"
               "\n"
               "Secuencias, sin ventana ni pantalla:\n"
               "  --sequence ARCHIVO  ejecuta los pasos del archivo contra la impresora y termina\n"
               "  --port N            el puerto, numerado como en la ventana (por omisión 1)\n"
               "  --repeat K          ejecuta la secuencia K veces seguidas (por omisión 1)\n"
               "  --keep-going        sigue tras un paso que no da \"correcta\"\n"
               "  --timeout MS        espera de la respuesta de cada paso, en milisegundos, si\n"
               "                      su línea no dice espera=MS (por omisión 3000)\n"
               "  --junit ARCHIVO     escribe además un informe JUnit XML (también si la\n"
               "                      secuencia falla o se interrumpe)\n"
               "  --json              una línea JSON por paso y una de resumen, en lugar de\n"
               "                      las líneas de texto\n"
               "  --log ARCHIVO       anota cada trama, respuesta y paso a medida que ocurren\n"
               "                      (sin él, en la carpeta [log] directory si la hay)\n"
               "  Escribe una línea por paso y una de resumen. Cada clave ([clave],\n"
               "  [clave:nombre]) se lee una vez de la entrada estándar, una línea\n"
               "  nombre=valor o, para [clave], la línea sola; en una terminal se pregunta sin\n"
               "  eco. Termina con 0 si todos los pasos dan \"correcta\", 1 si alguno no, 2 si\n"
               "  falla el uso, el archivo, el puerto o una salida (la estándar, --junit,\n"
               "  --log), 130 si se interrumpe con SIGINT (Ctrl+C) y 143 con SIGTERM.\n"
               "\n"
               "Acepta también las opciones estándar de Qt, con - o con --, que "
               "actúan como en\ncualquier programa Qt, y sus variables de entorno QT_*:\n"
               "%1%2"
               "\n"
               "%3")
        .arg(qtOptionLines(false), qtOptionLines(true), settingsHelp());
}

CommandLineAction handleCommandLine(const QStringList &arguments)
{
    const QString refused = QStringLiteral("fiscal-console: %1\nVea fiscal-console --help.\n");
    const auto refuse = [&refused](const QString &why) {
        print(stderr, refused.arg(why));
        return CommandLineAction{kUsageError, {}};
    };

    // Qt's own options are QApplication's to act on; the rest are the program's.
    const OwnArguments own = withoutQtOptions(arguments);
    if (!own.lackingValue.isEmpty())
        return refuse(QStringLiteral("falta el valor de la opción: ") + own.lackingValue);
    if (own.arguments.size() <= 1)
        return {};

    QCommandLineParser parser;
    // -bogus is one unknown option, not six unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("muestra la ayuda"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("muestra la versión"));
    const QCommandLineOption sequence(QStringLiteral("sequence"), QString(),
                                      QStringLiteral("archivo"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("n"));
    const QCommandLineOption repeat(QStringLiteral("repeat"), QString(), QStringLiteral("k"));
    const QCommandLineOption keepGoing(QStringLiteral("keep-going"), QString());
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(), QStringLiteral("ms"));
    const QCommandLineOption junit(QStringLiteral("junit"), QString(), QStringLiteral("archivo"));
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption log(QStringLiteral("log"), QString(), QStringLiteral("archivo"));
    const QList<QCommandLineOption> sequenceOptions{port,  repeat, keepGoing, timeout,
                                                    junit, json,   log};
    const QList<QCommandLineOption> options{help,      version, sequence, port, repeat,
                                            keepGoing, timeout, junit,    json, log};
    parser.addOptions(options);

    if (!parser.parse(own.arguments)) {
        // The refusal names the option as it was typed, dashes and value included: the first
        // argument that is none of ours, or else one of ours that lacks its value.
        const auto spelled = [](const QString &argument, const QCommandLineOption &option) {
            const QStringList names = option.names();
            return std::any_of(names.cbegin(), names.cend(), [&argument](const QString &name) {
                return argument == QLatin1Char('-') + name
                       || argument == QStringLiteral("--") + name;
            });
        };
        const QStringList typed = own.arguments.mid(1);
        for (qsizetype i = 0; i < typed.size(); ++i) {
            const QString &argument = typed[i];
            const auto ours = std::find_if(
                options.cbegin(), options.cend(),
                [&](const QCommandLineOption &option) { return spelled(argument, option); });
            if (ours != options.cend()) {
                if (!ours->valueName().isEmpty() && ++i == typed.size())
                    return refuse(QStringLiteral("falta el valor de la opción: ") + argument);
                continue;
            }
            const bool joinedValue =
                std::any_of(options.cbegin(), options.cend(), [&](const QCommandLineOption &o) {
                    return !o.valueName().isEmpty()
                           && argument.startsWith(QStringLiteral("--") + o.names().constLast()
                                                  + QLatin1Char('='));
                });
            if (!joinedValue && argument.startsWith(QLatin1Char('-'))
                && argument != QLatin1String("-"))
                return refuse(QStringLiteral("opción desconocida: ") + argument);
        }
        return refuse(QStringLiteral("opción desconocida: ") + parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("argumento no reconocido: ")
                      + parser.positionalArguments().constFirst());
    if (parser.isSet(help)) {
        print(stdout, helpText());
        // What the window would report at start-up.
        if (const QString findings = settings::findingsText(settings::checkFiles());
            !findings.isEmpty())
            print(stdout, QLatin1Char('\n') + findings);
        return {0, {}};
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("fiscal-console %1\n").arg(QLatin1String(kProgramVersion)));
        return {0, {}};
    }
    if (parser.isSet(sequence)) {
        SequenceRequest request;
        request.file = parser.value(sequence);
        if (request.file.isEmpty())
            return refuse(QStringLiteral("--sequence necesita el nombre de un archivo"));
        // A whole number within the range, as typed; nullopt otherwise.
        const auto number = [&parser](const QCommandLineOption &option, int low,
                                      int high) -> std::optional<int> {
            bool ok = false;
            const int value = parser.value(option).toInt(&ok);
            if (!ok || value < low || value > high)
                return std::nullopt;
            return value;
        };
        if (parser.isSet(port)) {
            const std::optional<int> value = number(port, kMinPortNumber, kMaxPortNumber);
            if (!value)
                return refuse(QStringLiteral("--port: se espera un número de %1 a %2, no %3")
                                  .arg(kMinPortNumber)
                                  .arg(kMaxPortNumber)
                                  .arg(parser.value(port)));
            request.port = *value;
        }
        if (parser.isSet(repeat)) {
            const std::optional<int> value = number(repeat, 1, kMaxRepeat);
            if (!value)
                return refuse(
                    QStringLiteral("--repeat: se espera un número de veces de 1 a %1, no %2")
                        .arg(kMaxRepeat)
                        .arg(parser.value(repeat)));
            request.repeat = *value;
        }
        if (parser.isSet(timeout)) {
            const auto low = int(kMinStepTimeout.count());
            const auto high = int(kMaxStepTimeout.count());
            const std::optional<int> value = number(timeout, low, high);
            if (!value)
                return refuse(
                    QStringLiteral("--timeout: se esperan milisegundos, de %1 a %2, no %3")
                        .arg(low)
                        .arg(high)
                        .arg(parser.value(timeout)));
            request.timeout = std::chrono::milliseconds(*value);
        }
        request.keepGoing = parser.isSet(keepGoing);
        if (parser.isSet(junit)) {
            request.junit = parser.value(junit);
            if (request.junit.isEmpty())
                return refuse(QStringLiteral("--junit necesita el nombre de un archivo"));
        }
        if (parser.isSet(log)) {
            request.log = parser.value(log);
            if (request.log.isEmpty())
                return refuse(QStringLiteral("--log necesita el nombre de un archivo"));
        }
        request.json = parser.isSet(json);
        return {std::nullopt, request};
    }
    for (const QCommandLineOption &option : sequenceOptions) {
        if (parser.isSet(option))
            return refuse(
                QStringLiteral("--%1 solo vale con --sequence").arg(option.names().constFirst()));
    }
    // Only "--", which ends the options and brings no argument after it.
    return refuse(QStringLiteral("argumento no reconocido: ") + own.arguments.at(1));
}

} // namespace fiscal
