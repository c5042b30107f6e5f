/*
 * Builds the payloads of the network buttons: each function hands joinFields its command byte and
 * its fields, with typed texts first turned into Windows-1252. The functions share no state and
 * send nothing themselves. The two that carry a password also return how many bytes at the
 * payload's end the echo has to mask.
 */
#include "commands/network.h"

#include "commands/encoding.h"

namespace fiscal::commands {

QByteArray button37Payload()
{
    return joinFields(0xB8, {});
}

QByteArray button36Payload()
{
    return joinFields(0xB9, {});
}

QByteArray button34Payload(const QString &nzc)
{
    return joinFields(0xBC, {toWindows1252(nzc)});
}

QByteArray button20Payload()
{
    return joinFields(0xBD, {});
}

MaskedPayload button35Payload(const QString &ssid, const QString &pass)
{
    // Converted once and measured in wire bytes, because a surrogate pair is two QString units but
    // a single "?" byte. The password must stay the last field, as the mask counts from the end.
    const QByteArray password = toWindows1252(pass);
    return {joinFields(0xBE, {toWindows1252(ssid), password}), password.size()};
}

QByteArray button7Payload()
{
    return joinFields(0xC0, {});
}

QByteArray button40Payload(const IpSettings &settings)
{
    // The index counts from 0 and the field from 1: index 0 goes out as "1", and -1 as "0".
    return joinFields(0xC1, {
                                QByteArray::number(settings.dhcpSelectedIndex + 1),
                                toWindows1252(settings.ip),
                                toWindows1252(settings.mask),
                                toWindows1252(settings.gw),
                                toWindows1252(settings.dns),
                            });
}

QByteArray button41Payload()
{
    return joinFields(0xC2, {});
}

QByteArray button6Payload()
{
    return joinFields(0xC3, {});
}

QByteArray button39Payload()
{
    return joinFields(0xC4, {});
}

QByteArray button42Payload()
{
    return joinFields(0xC5, {});
}

QByteArray button43Payload()
{
    return joinFields(0xC6, {});
}

QByteArray button45Payload()
{
    return joinFields(0xC7, {});
}

QByteArray setantenaPayload(int radioantenaSelectedIndex)
{
    // An index of -1 gives "E" too, since only 0 is compared.
    return joinFields(0xC8, {radioantenaSelectedIndex == 0 ? "I" : "E"});
}

QByteArray button44Payload()
{
    return joinFields(0xCA, {});
}

MaskedPayload button9Payload(const QString &passcom)
{
    const QByteArray password = toWindows1252(passcom);
    return {joinFields(0xBB, {password}), password.size()};
}

} // namespace fiscal::commands
