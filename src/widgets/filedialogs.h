#pragma once
// The file dialogs of the console's windows ("Guardar...", "Abrir..."): each one starts in the
// folder that the last of them used during this run (the user's home at first), so that
// "Abrir..." finds what "Guardar..." has just written, whichever window either was in. Nothing
// of it outlives the run.

#include <QString>

class QWidget;

namespace fiscal {

// The file to save to, offered as fileName in the folder last used; empty when cancelled.
QString saveFileName(QWidget *parent, const QString &caption, const QString &fileName,
                     const QString &filter);
// The file to open, from the folder last used; empty when cancelled.
QString openFileName(QWidget *parent, const QString &caption, const QString &filter);
// Where the next dialog starts.
QString lastUsedFolder();

} // namespace fiscal
