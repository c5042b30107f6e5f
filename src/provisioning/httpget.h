#pragma once
// The one bounded GET that asks the provisioning service for the password, as the console
// sees it. The request itself (provisioning/singleget.h) needs QtNetwork, which the console
// does not load until the first request: it lives in a module of its own, fiscal-http.so,
// installed in lib/<triplet>/fiscal-console beside the program's bin directory (the build tree
// mirrors that layout).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

namespace fiscal {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpAnswer {
    enum class Kind {
        Pending,
        Body,    // a status from 200 to 299 and the whole body
        TooLong, // a status from 200 to 299 and a body beyond the bound
        Status,  // a status outside 200 to 299 (the body is not read)
        Failed,  // no usable answer: errorText says why
    };
    Kind kind = Kind::Pending;
    int status = 0;
    QString reason;
    QByteArray body;
    QString errorText;
};

class HttpGet {
public:
    virtual ~HttpGet() = default;
    virtual void start() = 0;
    // Drops the connection; a pending request stays Pending.
    virtual void abort() = 0;
    virtual bool isFinished() const = 0;
    virtual const HttpAnswer &result() const = 0;
};

// Where the module is looked for: lib/<triplet>/fiscal-console/fiscal-http.so beside the
// directory of the running program.
QString httpModulePath();

// A request made by the module at modulePath, not yet started. A module that cannot be loaded
// throws FiscalError naming it and why.
std::unique_ptr<HttpGet> makeHttpGet(const QUrl &url, const HttpHeaders &headers,
                                     qsizetype bodyLimit, const QString &modulePath);

} // namespace fiscal
