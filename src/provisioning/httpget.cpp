/*
 * Builds a request object out of a module loaded at run time: httpModulePath() gives the place,
 * makeHttpGet() resolves the factory there, and the caller owns what it returns.
 */
#include "provisioning/httpget.h"

#include "base/fiscalerror.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace fiscal {

namespace {

// What the module exports (provisioning/httpmodule.cpp).
using MakeHttpGet = HttpGet *(*)(const QUrl &, const HttpHeaders &, qsizetype);

} // namespace

QString httpModulePath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("../" FISCAL_HTTP_MODULE_DIR "/fiscal-http.so"));
}

std::unique_ptr<HttpGet> makeHttpGet(const QUrl &url, const HttpHeaders &headers,
                                     qsizetype bodyLimit, const QString &modulePath)
{
    // Loaded once and kept: the requests it makes run its code until they go.
    QLibrary module(QDir::cleanPath(modulePath));
    // resolve() loads the module if needed and gives null when the file or the symbol is missing.
    // The cast is unchecked, so MakeHttpGet must match the exported function's signature.
    const auto make = reinterpret_cast<MakeHttpGet>(module.resolve("fiscalMakeHttpGet"));
    if (!make) {
        throw FiscalError(QStringLiteral("No se pudo cargar el módulo de red de la consola (%1): "
                                         "%2. Instale fiscal-console nuevamente.")
                              .arg(QDir::cleanPath(modulePath), module.errorString()));
    }
    return std::unique_ptr<HttpGet>(make(url, headers, bodyLimit));
}

} // namespace fiscal
