#include "console/commandline.h"

#include "console/programversion.h"
#include "settings/settings.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cstdio>
#include <iterator>

namespace fiscal {

namespace {

// Must agree with the help text, which promises 2 for wrong usage.
constexpr int kUsageError = 2;

// Qt's standard options, which QApplication acts on and takes out of the arguments itself, as
// Debian's Qt 6.4 does: each is taken as -name and as --name, and one with a value takes the
// next argument as it, whatever it looks like. The X11 ones are acted on under X11 only and
// are left alone elsewhere, as in any Qt program. Older X11 options of Qt (-fn, -bg, -sync,
// ...) are no longer acted on by Qt 6, so they are refused like any other.
struct QtOption {
    const char *name;
    const char *value; // how the help names its value; nullptr for an option without one
    // With a joined value the next argument is an ordinary one and must not be skipped.
    bool joinable;     // the value may also follow as -name=value
    // Used only to sort the help lines. withoutQtOptions does not look at it, so the X11 options
    // are taken out on every platform.
    bool x11;
};

// The order is also that of the help. A name that begins another one, as style begins stylesheet,
// does no harm, because a match needs the whole name or the name followed by "=".
constexpr QtOption kQtOptions[] = {
    {"style", "estilo", true, false},
    {"stylesheet", "archivo", true, false},
    {"platform", "plataforma[:opciones]", false, false},
    {"platformpluginpath", "directorio", false, false},
    {"platformtheme", "tema", false, false},
    {"plugin", "plugin", false, false},
    {"qwindowgeometry", "geometr\u00eda", false, false},
    {"qwindowicon", "icono", false, false},
    {"qwindowtitle", "t\u00edtulo", false, false},
    {"reverse", nullptr, false, false},
    {"widgetcount", nullptr, false, false},
    {"session", "sesi\u00f3n", false, false},
    {"qmljsdebugger", "opciones", true, false},
    {"display", "pantalla", false, true},
    {"geometry", "geometr\u00eda", false, true},
    {"title", "t\u00edtulo", false, true},
    {"icon", "icono", false, true},
    {"name", "nombre", false, true},
    {"visual", "id", false, true},
    {"nograb", nullptr, false, true},
    {"dograb", nullptr, false, true},
};

// The arguments that are the program's: Qt's options and their values taken out.
struct OwnArguments {
    QStringList arguments; // the program's name first
    // Kept as typed, dashes included, for the refusal; empty when no value is lacking.
    QString lackingValue;  // a Qt option that ends the line without the value it needs
};

// Copies the arguments that match no table entry. "-style fusion --port 3" leaves "--port 3", and
// "--style=fusion" goes alone. A value is dropped unseen, so the --help in "-title --help" is a
// title and no request for help. The program's name is kept without being compared. A "--" matches
// nothing and stays, but Qt's options after it are still taken out.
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
                // For "style=fusion" the rest after "style" begins with "=", which is a match. For
                // "stylesheet" the rest is "sheet", so the search goes on to the next entry.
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
            // Nothing follows that could be the value. The walk ends here, and handleCommandLine
            // refuses the line before it parses anything.
            if (std::next(argument) == arguments.cend()) {
                own.lackingValue = *argument;
                break;
            }
            // Steps onto the value, and the loop's own step then goes past it. The check above
            // keeps this short of the end.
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
    // The line starts out with its indent or its "en X11:" label, so its size cannot tell whether
    // an item is on it yet. Without this flag the first item would get a separator in front.
    bool lineEmpty = true;
    for (const QtOption &option : kQtOptions) {
        if (option.x11 != x11)
            continue;
        QString item = QLatin1Char('-') + QLatin1String(option.name);
        if (option.value)
            item += QStringLiteral(" <%1>").arg(QString::fromUtf8(option.value));
        // The 2 is the gap between items: a line of 70 characters still takes an item of 7 (70 + 2
        // + 7 = 79) but not one of 8. The first item goes in whatever its length.
        if (!lineEmpty && line.size() + 2 + item.size() > kWidth) {
            lines += line + QLatin1Char('\n');
            line = indent;
        } else if (!lineEmpty) {
            line += QStringLiteral("  ");
        }
        line += item;
        lineEmpty = false;
    }
    // Adds the line still being filled, which the loop has not stored. The closing line break lets
    // the help text put %5 and %6 side by side.
    return lines + line + QLatin1Char('\n');
}

void print(std::FILE *stream, const QString &text)
{
    // The converted bytes are a temporary that lives until fputs has returned, so the pointer
    // stays valid for the call.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

QString helpText()
{
    return QStringLiteral(
               "Uso: fiscal-console [opciones de Qt] [--help | --version]\n"
               "\n"
               "Consola de operador para una impresora fiscal en un puerto serie: abre el "
               "puerto,\nenvia cada comando de la impresora y muestra el trafico en forma "
               "legible.\nSin --help ni --version abre la ventana.\n"
               "\n"
               "Opciones:\n"
               "  -h, --help     muestra esta ayuda y termina\n"
               "  -v, --version  muestra la versi\u00f3n y termina\n"
               "\n"
               "Acepta tambi\u00e9n las opciones est\u00e1ndar de Qt, con - o con --, que "
               "act\u00faan como en\ncualquier programa Qt, y sus variables de entorno QT_*:\n"
               "%5%6"
               "\n"
               "Archivo de configuracion (INI; el programa solo lo lee):\n"
               "  %1\n"
               "  y, para todo el sistema, /etc/xdg/fiscal-console/fiscal-console.conf\n"
               "  [ports]\n"
               "  COM1=/dev/ttyUSB0         el puerto 1 de la ventana abre este dispositivo\n"
               "  directory=/ruta           un directorio con enlaces COM1, COM2, ...\n"
               "  [provisioning]\n"
               "  url=https://servidor      esquema y servidor del servicio de claves\n"
               "  [firmware]\n"
               "  directory=/ruta           imagenes y guion de \"Actualizar FW\"\n"
               "Un puerto n sin entrada en el archivo abre /dev/ttyS<n-1>.\n"
               "\n"
               "Variables de entorno (ganan sobre el archivo):\n"
               "  %2         directorio con enlaces COM1, COM2, ...\n"
               "  %3   esquema y servidor del servicio de claves\n"
               "  %4  directorio de las imagenes del firmware\n")
        .arg(settings::userFile(), QLatin1String(settings::kPortsVariable),
             QLatin1String(settings::kServiceUrlVariable),
             QLatin1String(settings::kFirmwareDirVariable), qtOptionLines(false),
             qtOptionLines(true));
}

std::optional<int> handleCommandLine(const QStringList &arguments)
{
    const QString refused = QStringLiteral("fiscal-console: %1\nVea fiscal-console --help.\n");

    // Qt's own options are QApplication's to act on; the rest are the program's.
    const OwnArguments own = withoutQtOptions(arguments);
    if (!own.lackingValue.isEmpty()) {
        print(stderr,
              refused.arg(QStringLiteral("falta el valor de la opci\u00f3n: ") + own.lackingValue));
        return kUsageError;
    }
    if (own.arguments.size() <= 1)
        return std::nullopt;

    QCommandLineParser parser;
    // -bogus is one unknown option, not six unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("muestra la ayuda"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("muestra la version"));
    parser.addOption(help);
    parser.addOption(version);

    if (!parser.parse(own.arguments)) {
        // The refusal names the option as it was typed, dashes and value included.
        const QStringList ours{QStringLiteral("-h"), QStringLiteral("--help"), QStringLiteral("-v"),
                               QStringLiteral("--version")};
        const auto typed = std::find_if(
            std::next(own.arguments.cbegin()), own.arguments.cend(), [&](const QString &argument) {
                return argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-")
                       && !ours.contains(argument);
            });
        print(stderr, refused.arg(QStringLiteral("opci\u00f3n desconocida: ")
                                  + (typed == own.arguments.cend() ? parser.errorText() : *typed)));
        return kUsageError;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, refused.arg(QStringLiteral("argumento no reconocido: ")
                                  + parser.positionalArguments().constFirst()));
        return kUsageError;
    }
    if (parser.isSet(help)) {
        print(stdout, helpText());
        // What the window would report at start-up.
        if (const QString findings = settings::findingsText(settings::checkFiles());
            !findings.isEmpty())
            print(stdout, QLatin1Char('\n') + findings);
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("fiscal-console %1\n").arg(QLatin1String(kProgramVersion)));
        return 0;
    }
    // Only "--", which ends the options and brings no argument after it.
    print(stderr, refused.arg(QStringLiteral("argumento no reconocido: ") + own.arguments.at(1)));
    return kUsageError;
}

} // namespace fiscal
