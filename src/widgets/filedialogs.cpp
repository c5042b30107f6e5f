#include "widgets/filedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace fiscal {

namespace {

QString &folder()
{
    static QString last;
    return last;
}

QString chosen(const QString &path)
{
    if (!path.isEmpty())
        folder() = QFileInfo(path).absolutePath();
    return path;
}

} // namespace

QString lastUsedFolder()
{
    if (folder().isEmpty() || !QFileInfo(folder()).isDir())
        return QDir::homePath();
    return folder();
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &fileName,
                     const QString &filter)
{
    return chosen(QFileDialog::getSaveFileName(parent, caption,
                                               QDir(lastUsedFolder()).filePath(fileName), filter));
}

QString openFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    return chosen(QFileDialog::getOpenFileName(parent, caption, lastUsedFolder(), filter));
}

} // namespace fiscal
