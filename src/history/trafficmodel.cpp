/*
 * Shows the history as a flat Qt table without copying its rows: each cell is rendered from the
 * row when a view asks for it. As the history's listener it turns every change into the matching
 * model signals. The history makes its calls in pairs around a change, which is what Qt's begin
 * and end functions require.
 */
#include "history/trafficmodel.h"

namespace fiscal {

TrafficModel::TrafficModel(TrafficHistory &history, QObject *parent)
    : QAbstractTableModel(parent), m_history(history)
{
    // The history holds a single listener, so a second model would take this one's place. The
    // history must outlive the model, whose destructor still uses it.
    m_history.setListener(this);
}

TrafficModel::~TrafficModel()
{
    m_history.setListener(nullptr);
}

void TrafficModel::setDataForm(DataForm form)
{
    if (form == m_form)
        return;
    m_form = form;
    // With no rows the last index would be row -1, which is not valid.
    if (rowCount() > 0)
        emit dataChanged(index(0, Datos), index(rowCount() - 1, Datos));
}

int TrafficModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_history.size());
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_history.size())
        return {};
    const TrafficRow &row = m_history.row(index.row());
    // Answered for any column of the row, with the data uncut.
    if (role == FullDataRole)
        return dataText(row, m_form);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Hora:
        return timeText(row);
    case Direccion:
        return directionText(row);
    case Datos:
        return dataText(row, m_form, kShownDataLength);
    case Comprobacion:
        return checkText(row);
    default:
        return {};
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Hora:
        return QStringLiteral("Hora");
    case Direccion:
        return QStringLiteral("Dirección");
    case Datos:
        return QStringLiteral("Datos");
    case Comprobacion:
        return QStringLiteral("Comprobación");
    default:
        return {};
    }
}

void TrafficModel::rowsAboutToBeAppended(qsizetype first, qsizetype last)
{
    beginInsertRows({}, int(first), int(last));
}

void TrafficModel::rowsAppended()
{
    endInsertRows();
}

void TrafficModel::rowsAboutToBeDropped(qsizetype count)
{
    // The last row is inclusive: a count of 1 removes rows 0 to 0.
    beginRemoveRows({}, 0, int(count) - 1);
}

void TrafficModel::rowsDropped()
{
    endRemoveRows();
}

void TrafficModel::rowGrew(qsizetype row)
{
    // The verdict can change along with the data, so the range runs through to the check column.
    emit dataChanged(index(int(row), Datos), index(int(row), Comprobacion));
    emit rowGrown(int(row));
}

void TrafficModel::aboutToClear()
{
    beginResetModel();
}

void TrafficModel::cleared()
{
    endResetModel();
}

} // namespace fiscal
