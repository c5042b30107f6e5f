#include "commands/documents.h"

#include "base/fiscalerror.h"
#include "base/outsidetext.h"
#include "commands/encoding.h"

#include <limits>

namespace fiscal::commands {

namespace {

// Perceived-tax lines carry this rate text instead of an `IVA` item.
const QString kPerceivedRate = QStringLiteral("0001");

QByteArray openDocument(const CustomerData &customer, const char *kind)
{
    // Texts go in without the empty-field rule: an empty edit gives an empty field, not the DEL
    // used when customer data are switched off.
    return joinFields('@', {
                               toWindows1252(customer.razon),
                               toWindows1252(customer.rif),
                               toWindows1252(customer.comp),
                               toWindows1252(customer.maqui),
                               toWindows1252(customer.fecha),
                               toWindows1252(customer.hora),
                               kind,
                               delField(),
                               delField(),
                           });
}

QByteArray itemLine(const ItemLineEdits &line, const QString &rate, ItemMark mark)
{
    return itemLinePayload(line.description, line.quantity, line.amount, rate, mark);
}

// Shared by payment and cancellation, which differ in the kind letter. The amount goes out as
// typed, without FormatFixed.
QByteArray paymentLike(const QByteArray &description, const QString &amount, const char *kind)
{
    return joinFields('D', {description, toWindows1252(amount), kind, delField()});
}

// The result has no decimal separator: with two places, "12,5" becomes "1250".
QByteArray amountField(const QString &text)
{
    return toWindows1252(FormatFixed(text, kAmountPlaces));
}

[[noreturn]] void throwNotAFloat(const QString &text)
{
    throw FiscalError(QLatin1Char('\'') + quoteOutside(text)
                      + QLatin1String("' is not a valid floating point value"));
}

// One unit in ten-thousandths, the scale of the integer values in the discount arithmetic.
constexpr qint64 kTenThousandths = 10'000;
// 100 in ten-thousandths, which is 1,000,000. kDiscountFactor is the same number but a plain
// multiplier, so the two are not interchangeable.
constexpr qint64 kHundred = 100 * kTenThousandths;
constexpr qint64 kDiscountFactor = 1'000'000;

} // namespace

QByteArray btabrefiscalPayload(bool datoscliente, const CustomerData &customer)
{
    if (datoscliente)
        return openDocument(customer, "T");
    const QByteArray del = delField();
    // The same nine positions as openDocument, with "T" still seventh; keep the two lists in step.
    return joinFields('@', {del, del, del, del, del, del, "T", del, del});
}

QByteArray devolucionPayload(const CustomerData &customer)
{
    return openDocument(customer, "D");
}

QByteArray btrenglonPayload(const ItemLineEdits &line, const QString &ivaItem0)
{
    return itemLine(line, ivaItem0, ItemMark::Sale);
}

QByteArray devPayload(const ItemLineEdits &line, const QString &ivaItem0)
{
    return itemLine(line, ivaItem0, ItemMark::Void);
}

QByteArray vengPayload(const ItemLineEdits &line, const QString &ivaItem1)
{
    return itemLine(line, ivaItem1, ItemMark::Sale);
}

QByteArray devgPayload(const ItemLineEdits &line, const QString &ivaItem1)
{
    return itemLine(line, ivaItem1, ItemMark::Void);
}

QByteArray venrPayload(const ItemLineEdits &line, const QString &ivaItem2)
{
    return itemLine(line, ivaItem2, ItemMark::Sale);
}

QByteArray devrPayload(const ItemLineEdits &line, const QString &ivaItem2)
{
    return itemLine(line, ivaItem2, ItemMark::Void);
}

QByteArray venaPayload(const ItemLineEdits &line, const QString &ivaItem3)
{
    return itemLine(line, ivaItem3, ItemMark::Sale);
}

QByteArray devaPayload(const ItemLineEdits &line, const QString &ivaItem3)
{
    return itemLine(line, ivaItem3, ItemMark::Void);
}

QByteArray button32Payload(const ItemLineEdits &line)
{
    return itemLine(line, kPerceivedRate, ItemMark::Sale);
}

QByteArray button31Payload(const ItemLineEdits &line)
{
    return itemLine(line, kPerceivedRate, ItemMark::Void);
}

QByteArray tfiscalPayload(const QString &textadic)
{
    return joinFields('A', {toWindows1252(textadic), "S"});
}

QByteArray button21Payload(const QString &montop)
{
    return joinFields('A', {toWindows1252(montop), "S"});
}

QByteArray button14Payload()
{
    return joinFields('C', {});
}

QByteArray pagoPayload(const QString &montop)
{
    return paymentLike("COBRANZA", montop, "T");
}

QByteArray cancelaDocPayload(const QString &monto)
{
    return paymentLike("COBRANZA", monto, "C");
}

// Reads digit by digit into integers, so no binary rounding enters. With a comma as decimalPoint,
// "12,34567" gives whole 12, fraction 3456 and a round-up from the 7: 120,000 + 3,456 + 1 =
// 123,457. A point in that text would throw.
qint64 currencyTenThousandths(const QString &text, QChar decimalPoint)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;

    bool negative = false;
    // One sign at most, directly before the number: "- 5" throws because the inner space is not a
    // digit.
    if (begin < end && (text.at(begin) == QLatin1Char('+') || text.at(begin) == QLatin1Char('-'))) {
        negative = text.at(begin) == QLatin1Char('-');
        ++begin;
    }

    // Any whole part above this is already outside the range; stop growing it there.
    constexpr quint64 kWholeCap = 1'000'000'000'000'000ULL;
    quint64 whole = 0;
    quint64 fraction = 0; // the first four decimals, in ten-thousandths
    int decimals = 0;
    bool roundUp = false;
    bool seenPoint = false;
    bool seenDigit = false;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = text.at(i);
        // A second decimal point fails this test, reaches the digit check below and throws.
        if (c == decimalPoint && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throwNotAFloat(text);
        seenDigit = true;
        const int digit = c.unicode() - '0';
        if (!seenPoint) {
            // Tested before multiplying, so whole stays below about 10^16 and cannot wrap. Digits
            // beyond the cap are no longer added but are still checked.
            if (whole <= kWholeCap)
                whole = whole * 10 + digit;
        } else if (decimals < 4) {
            fraction = fraction * 10 + digit;
            ++decimals;
        } else if (decimals == 4) {
            // Half away from zero: the fifth decimal alone decides.
            roundUp = digit >= 5;
            // Moves the count to 5, so later digits are checked but change nothing: "0,00004999"
            // gives 0.
            ++decimals;
        }
    }
    // The missing-digit case covers an empty text, a lone sign and a lone decimal point.
    if (!seenDigit || whole > kWholeCap)
        throwNotAFloat(text);
    // Scales short fractions: "0,5" arrives here as 5 with one decimal and becomes 5000.
    for (; decimals < 4; ++decimals)
        fraction *= 10;

    // The cap on whole keeps this sum near 10^19 at most, within an unsigned 64-bit value.
    // Rounding carries into the whole part: "0,99995" gives 9,999 + 1 = 10,000, exactly one unit.
    const quint64 magnitude = whole * kTenThousandths + fraction + (roundUp ? 1 : 0);
    // The negative range reaches one step further, to -2^63.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    if (magnitude > limit)
        throwNotAFloat(text);
    // Modular negation is exact here, including for the magnitude 2^63.
    return negative ? static_cast<qint64>(0 - magnitude) : static_cast<qint64>(magnitude);
}

// For "10" the value is 100,000, the difference 900,000 and the result "90000000", which is 90 x
// 1,000,000.
std::optional<QByteArray> discountAmount(const QString &montod, QChar decimalPoint)
{
    const qint64 value = currencyTenThousandths(montod, decimalPoint);
    // Exactly 100 passes and gives "0"; a negative value passes too and gives an amount above
    // 100,000,000.
    if (value > kHundred)
        return std::nullopt;
    // The amount, as a currency, is (100 - v) x 1,000,000 ten-thousandths per unit of
    // (100 - v): it must fit a signed 64-bit count.
    constexpr qint64 kMaxDifference = std::numeric_limits<qint64>::max() / kDiscountFactor;
    // Compares value with a constant bound instead of subtracting first, because kHundred - value
    // could itself overflow for a very negative value.
    if (value < kHundred - kMaxDifference)
        throw FiscalError(QStringLiteral("Invalid floating point operation"));
    const qint64 difference = kHundred - value; // ten-thousandths of (100 - v)
    // (100 - v) x 1,000,000 = difference / 10,000 x 1,000,000 = difference x 100, exactly.
    return QByteArray::number(difference * (kDiscountFactor / kTenThousandths));
}

std::optional<QByteArray> descuentoPayload(const QString &montod, const QString &edbarra,
                                           QChar decimalPoint)
{
    // Evaluated before any field is joined, so a throw or an empty result leaves no partial
    // payload.
    const std::optional<QByteArray> amount = discountAmount(montod, decimalPoint);
    if (!amount)
        return std::nullopt;
    return joinFields('D', {toWindows1252(edbarra), *amount, "D", delField()});
}

QByteArray descuento2Payload(const QString &eddesc)
{
    // eddesc goes out as typed: unlike descuentoPayload, this neither parses it as a number nor
    // limits it.
    return joinFields('D', {delField(), toWindows1252(eddesc), "D", delField()});
}

QByteArray promocionPayload(const QString &monto, const QString &selectedIvaItem)
{
    return joinFields('D',
                      {"PROMOCION", toWindows1252(monto), "P", toWindows1252(selectedIvaItem)});
}

QByteArray bttotalPayload()
{
    return joinFields('E', {"T"});
}

QByteArray bttotaligtfPayload(const QString &eddesc)
{
    return joinFields('E', {"U", amountField(eddesc)});
}

QByteArray parcialPayload()
{
    return joinFields('E', {"A"});
}

QByteArray cierrePigtfPayload(const QString &eddesc)
{
    return joinFields('E', {"B", amountField(eddesc)});
}

QByteArray button25Payload(const QString &mtoper)
{
    // The empty last field adds a closing FS with nothing after it. That FS is all that separates
    // this layout from cierrePigtfPayload.
    return joinFields('E', {"B", amountField(mtoper), {}});
}

QByteArray toteconomicoPayload()
{
    return joinFields('E', {"E"});
}

QByteArray barraPayload(const QString &edbarra)
{
    return joinFields('T', {toWindows1252(edbarra)});
}

QByteArray abreNFPayload()
{
    return joinFields('H', {});
}

std::optional<QByteArray> lineaNFPayload(const QString &edlinea)
{
    // Stops only an empty text; a line of spaces is still sent.
    if (edlinea.isEmpty())
        return std::nullopt;
    return joinFields('I', {toWindows1252(edlinea)});
}

QByteArray cierraNFPayload()
{
    return joinFields('J', {delField()});
}

} // namespace fiscal::commands
