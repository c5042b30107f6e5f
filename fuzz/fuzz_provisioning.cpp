// The provisioning service's side of the password flow: the request address built from the
// serial number, the answer's password, and the command and echo that carry it.

#include "fuzzinput.h"

#include "commands/encoding.h"
#include "commands/network.h"
#include "link/frame.h"
#include "provisioning/password.h"

#include <QUrlQuery>

namespace {

void checkAnswer(const QByteArray &body)
{
    const std::optional<QString> password = fiscal::passwordFromAnswer(body);
    FUZZ_CHECK(password.has_value() == body.startsWith("2640"));
    if (!password)
        return;
    // Characters 15 to 54, byte for byte: the password travels exactly as the service sent it.
    const QByteArray expected = body.mid(14, 40);
    FUZZ_CHECK(fiscal::commands::toWindows1252(*password) == expected);

    const fiscal::commands::MaskedPayload command = fiscal::commands::button9Payload(*password);
    FUZZ_CHECK(command.payload == QByteArray("\xBB\x1C") + expected);
    FUZZ_CHECK(command.maskLength == expected.size());

    // The echo shows one "*" per password byte and nothing of the password itself.
    const QByteArray frame = fiscal::buildFrame('D', command.payload);
    const QString echo = fiscal::renderFrameEcho(frame, command.payload.size(), command.maskLength);
    FUZZ_CHECK(echo
               == QLatin1String("[STX]D[187][FS]") + QString(expected.size(), QLatin1Char('*'))
                      + QLatin1String("[ETX]")
                      + QString::fromLatin1(frame.mid(3 + command.payload.size())));
}

// Broken UTF-16 and the noncharacters U+FFFE, U+FFFF and the like have no UTF-8 form that
// QUrl decodes back; the printer's reply, rendered as ASCII, holds neither.
bool encodable(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSurrogate() || c.isNonCharacter())
            return false;
    }
    return true;
}

void checkAddress(const QString &base, const QString &serial)
{
    const QUrl url = fiscal::provisioningUrl(base, serial);
    if (!fiscal::usableServiceBase(base))
        return;
    const QUrl given(base, QUrl::StrictMode);
    // Whatever the serial number holds, it stays inside the one query value: same service,
    // fixed path, one key, no fragment.
    FUZZ_CHECK(url.isValid());
    FUZZ_CHECK(url.scheme() == given.scheme() && url.host() == given.host()
               && url.port() == given.port());
    FUZZ_CHECK(url.path().endsWith(QLatin1String("/fp/cons.php")));
    FUZZ_CHECK(!url.hasFragment());
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    FUZZ_CHECK(items.size() == 1 && items.at(0).first == QLatin1String("s"));
    if (encodable(serial))
        FUZZ_CHECK(items.at(0).second == serial);
    // Letters and digits go out unchanged.
    bool plain = true;
    for (const QChar c : serial)
        plain = plain && c.unicode() < 0x80 && c.isLetterOrNumber();
    if (plain)
        FUZZ_CHECK(
            url.toString(QUrl::FullyEncoded).endsWith(QLatin1String("/fp/cons.php?s=") + serial));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    if (in.takeByte() & 1) {
        checkAnswer(in.takeRest());
    } else {
        const QString base = fuzz::text(in.takeUntil(0xFF));
        checkAddress(base, fuzz::text(in.takeRest()));
    }
    return 0;
}
