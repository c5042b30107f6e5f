/*
 * Picks a caught exception's message by its type, with a fixed text for unknown ones.
 */
#include "flows/errortext.h"

#include "base/fiscalerror.h"

#include <exception>

namespace fiscal {

QString currentErrorText()
{
    try {
        // Ends the program through std::terminate when no exception is being handled.
        throw;
    } catch (const FiscalError &error) {
        return error.text();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace fiscal
