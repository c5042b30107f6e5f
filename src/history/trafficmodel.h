#pragma once
// The history as a table: Hora, Dirección, Datos, Comprobación. Rows are inserted, grown
// and dropped one by one, so a change costs the same with 10 rows held as with 10,000.

#include "history/historytext.h"
#include "history/traffichistory.h"

#include <QAbstractTableModel>

namespace fiscal {

class TrafficModel final : public QAbstractTableModel, private TrafficHistory::Listener {
    Q_OBJECT

public:
    enum Column { Hora, Direccion, Datos, Comprobacion, ColumnCount };
    // The whole data of a row, never shortened.
    static constexpr int FullDataRole = Qt::UserRole + 1;

    explicit TrafficModel(TrafficHistory &history, QObject *parent = nullptr);
    ~TrafficModel() override;

    void setDataForm(DataForm form);
    DataForm dataForm() const { return m_form; }
    TrafficHistory &history() { return m_history; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // A reply row grew; its whole data changed.
    void rowGrown(int row);

private:
    void rowsAboutToBeAppended(qsizetype first, qsizetype last) override;
    void rowsAppended() override;
    void rowsAboutToBeDropped(qsizetype count) override;
    void rowsDropped() override;
    void rowGrew(qsizetype row) override;
    void aboutToClear() override;
    void cleared() override;

    TrafficHistory &m_history;
    DataForm m_form = DataForm::Readable;
};

} // namespace fiscal
