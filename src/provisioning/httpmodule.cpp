// The module fiscal-http.so: the one entry point through which the console makes its request
// without linking QtNetwork itself.

#include "provisioning/httpget.h"
#include "provisioning/singleget.h"

extern "C" Q_DECL_EXPORT fiscal::HttpGet *
fiscalMakeHttpGet(const QUrl &url, const fiscal::HttpHeaders &headers, qsizetype bodyLimit)
{
    return new fiscal::SingleGet(url, headers, bodyLimit);
}
