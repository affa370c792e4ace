#pragma once

#include <QItemDelegate>
#include <QList>

#include <functional>

// The COM ports present on this machine (port numbers, ascending), refilled by
// probeComPorts each time a setup dialog is built and offered by the editor of
// the "Serial port" cells.
extern QList<int> presentComPorts;

// Refills presentComPorts from the prober in force.
void probeComPorts();

// Where the present port numbers come from; the program sets it once at start.
// Without a prober no port is listed.
using ComPortProber = std::function<QList<int>()>;
ComPortProber setComPortProber(ComPortProber prober);

// Cell editor of the setup dialog's COM-port table: column 1 chooses one of the
// present COM ports, column 2 the baud rate; column 0 has no editor (its check
// box is the only thing to change there).
class QColorDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit QColorDelegate(QObject *parent = nullptr);
    ~QColorDelegate() override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // An editor left without a choice leaves the cell as it was.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};
