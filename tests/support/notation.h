#pragma once
// Readable payload literals for the tests: "9<FS>X<FS>T" is the payload 9, FS, X, FS, T.
// Tokens: <FS>, <DEL>, <CR>, <xHH> (one byte in hexadecimal); every other character of the
// literal must be ASCII and stands for itself.

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

inline QByteArray wire(const char *notation)
{
    QByteArray out;
    const qsizetype size = qsizetype(std::strlen(notation));
    for (qsizetype i = 0; i < size; ++i) {
        const char c = notation[i];
        if (static_cast<unsigned char>(c) >= 0x80)
            qFatal("wire(): non-ASCII character in \"%s\"", notation);
        if (c != '<') {
            out.append(c);
            continue;
        }
        const char *close = std::strchr(notation + i, '>');
        if (!close)
            qFatal("wire(): unclosed token in \"%s\"", notation);
        const QByteArray token(notation + i + 1, close - (notation + i + 1));
        if (token == "FS") {
            out.append('\x1C');
        } else if (token == "DEL") {
            out.append('\x7F');
        } else if (token == "CR") {
            out.append('\r');
        } else if (token.size() == 3 && token.startsWith('x')) {
            bool ok = false;
            const int byte = token.mid(1).toInt(&ok, 16);
            if (!ok)
                qFatal("wire(): bad byte token <%s>", token.constData());
            out.append(static_cast<char>(byte));
        } else {
            qFatal("wire(): unknown token <%s>", token.constData());
        }
        i = close - notation;
    }
    return out;
}
