#pragma once
// The texts of the history's rows, as the table shows them and as copies and saved files
// carry them.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace fiscal {

class TrafficHistory;
struct TrafficRow;

enum class DataForm {
    Readable, // as "Enviado" and "Recibido" show it
    Hex,      // two capital hexadecimal digits a byte; a masked byte is "**"
};

// The table shows at most this many characters of a row's data, then "…".
inline constexpr qsizetype kShownDataLength = 300;

QString timeText(const TrafficRow &row); // hh:mm:ss.zzz
QString directionText(const TrafficRow &row);
// The whole data, or at most maxLength characters followed by "…" when it is longer. Only
// the bytes needed are rendered, so a long reply costs no more than a short one.
QString dataText(const TrafficRow &row, DataForm form, qsizetype maxLength = -1);
QString checkText(const TrafficRow &row);
// "se perdieron 1200 bytes: la impresora envió más de lo que la consola alcanza a leer".
QString lostText(qint64 count);
// What a row's whole data gained since its first fromByte bytes were rendered: appended to
// the text rendered then, it gives the whole data. Costs only the new bytes.
QString dataTextFrom(const TrafficRow &row, DataForm form, qsizetype fromByte);

// One row as a line of tab-separated columns, without a line end; tabs and line breaks
// inside a column become spaces.
QString rowLine(const TrafficRow &row, DataForm form);

struct HistoryFileHeader {
    QString version;
    QDateTime started;
    QString port;
};
QString headerLine(const HistoryFileHeader &header, qint64 droppedRows);

// The header line, then one line per row, each ending in "\n", as UTF-8.
QByteArray historyFile(const TrafficHistory &history, const HistoryFileHeader &header,
                       DataForm form);

} // namespace fiscal
