#pragma once
// The password flow's rules, as pure functions: taking the printer's serial number out of its
// reply to 0x80, and the provisioning service's address and answer. The 0xBB command that
// hands the password to the printer is "Envar Pass" in commands/network.h.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace fiscal {

// The service answers 200 with a body that starts with this text when it knows the printer.
inline constexpr char kProvisioningVersion[] = "2640";

// The reply text with every "[FS]", whatever its letter case, shown as "|".
QString markFieldSeparators(const QString &replyText);

// From the first "|" on (the "|" included), or from the start when there is none: at most
// 100 characters.
QString takeFieldText(const QString &markedText);

// Splits at "|" the way the printer's serial reply has always been taken apart: characters
// with codes 1 to 32 count as blanks; blanks before the first element and around each "|"
// are absorbed, a blank inside a field splits it in two, and a "|" that is the last
// character of the text adds one empty element at the end.
QStringList splitFields(const QString &takenText);

// Element 3 of the split: the third field after the first FS. Fewer elements throw
// FiscalError("List index out of bounds (3)").
QString serialNumberField(const QStringList &elements);

// The password in the service's answer: characters 15 to 54 of the body read as single-byte
// text (possibly empty), or nullopt when the body does not begin with "2640".
std::optional<QString> passwordFromAnswer(const QByteArray &body);

// The service base, then "/fp/cons.php", then the query s=<serial>. The serial is
// percent-encoded, so whatever the printer's reply holds it can neither change the path nor
// add query keys; letters and digits go out unchanged.
QUrl provisioningUrl(const QString &serviceBase, const QString &serial);

// Whether the service base can be used: an http or https address with a host.
bool usableServiceBase(const QString &serviceBase);

// The text shown for an HTTP status outside 200 to 299, e.g. "HTTP 404 Not Found".
QString httpStatusText(int statusCode, const QString &reasonPhrase);

} // namespace fiscal
