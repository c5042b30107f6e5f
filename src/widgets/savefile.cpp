/*
 * Chains open, full write and commit, so that the first failure skips the rest and the target is
 * not replaced; the file's own error text then goes to the reporter.
 */
#include "widgets/savefile.h"

#include "base/messagereporter.h"

#include <QDir>
#include <QSaveFile>

namespace fiscal {

bool saveFile(const QString &path, const QByteArray &bytes, const QString &what,
              MessageReporter &reporter)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    reporter.showMessage(QStringLiteral("No se pudo guardar %1 en %2: %3")
                             .arg(what, QDir::toNativeSeparators(path), file.errorString()));
    return false;
}

} // namespace fiscal
