#include "console/commandline.h"

#include "console/programversion.h"
#include "settings/settings.h"

#include <QCommandLineParser>
#include <cstdio>

namespace fiscal {

namespace {

constexpr int kUsageError = 2;

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

QString helpText()
{
    return QStringLiteral(
               "Uso: fiscal-console [--help | --version]\n"
               "\n"
               "Consola de operador para una impresora fiscal en un puerto serie: abre el "
               "puerto,\nenvia cada comando de la impresora y muestra el trafico en forma "
               "legible.\nSin argumentos abre la ventana.\n"
               "\n"
               "Opciones:\n"
               "  -h, --help     muestra esta ayuda y termina\n"
               "  -v, --version  muestra la version y termina\n"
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
             QLatin1String(settings::kFirmwareDirVariable));
}

std::optional<int> handleCommandLine(const QStringList &arguments)
{
    if (arguments.size() <= 1)
        return std::nullopt;

    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("muestra la ayuda"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("muestra la version"));
    parser.addOption(help);
    parser.addOption(version);

    const QString refused = QStringLiteral("fiscal-console: %1\nVea fiscal-console --help.\n");
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        print(stderr, refused.arg(unknown.isEmpty()
                                      ? QStringLiteral("argumentos no validos")
                                      : QStringLiteral("opcion desconocida: ") + unknown.first()));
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
    return kUsageError; // unreachable: a parsed argument is one of the two options
}

} // namespace fiscal
