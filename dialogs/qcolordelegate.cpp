/*
 * Provides combo-box editors for the serial-port and baud columns of the port table. The port list
 * comes from presentComPorts, which probeComPorts rebuilds from a prober that can be replaced.
 * Opening an editor selects the cell's current text; committing writes the chosen text back, and
 * leaves the cell unchanged when nothing is chosen.
 */
#include "dialogs/qcolordelegate.h"

#include "platform/serialports.h"

#include <QComboBox>

#include <algorithm>
#include <utility>

// Kept within 1..254, ascending and without duplicates by probeComPorts.
QList<int> presentComPorts;

namespace {

constexpr int kComColumn = 1;
constexpr int kBaudColumn = 2;
constexpr int kFirstComPort = 1;
constexpr int kLastComPort = 254;

ComPortProber &comPortProber()
{
    // The ports present on this machine, unless a test puts its own list in place.
    static ComPortProber prober = presentSerialPorts;
    return prober;
}

} // namespace

void probeComPorts()
{
    // Cleared first, so the list stays empty when no prober is set.
    presentComPorts.clear();
    if (!comPortProber())
        return;
    QList<int> ports = comPortProber()();
    // e.g. a prober that reports {5, 0, 3, 5, 300} leaves {3, 5} after the range filter, the sort
    // and the duplicate removal.
    ports.removeIf([](int n) { return n < kFirstComPort || n > kLastComPort; });
    std::sort(ports.begin(), ports.end());
    // std::unique drops only neighbouring repeats, so the sort has to come before it.
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    presentComPorts = ports;
}

ComPortProber setComPortProber(ComPortProber prober)
{
    return std::exchange(comPortProber(), std::move(prober));
}

QColorDelegate::QColorDelegate(QObject *parent) : QItemDelegate(parent) {}

QColorDelegate::~QColorDelegate() = default;

QWidget *QColorDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    if (index.column() == kComColumn) {
        auto *combo = new QComboBox(parent);
        for (int port : std::as_const(presentComPorts))
            combo->addItem(QStringLiteral("COM%1").arg(port), port);
        return combo;
    }
    if (index.column() == kBaudColumn) {
        auto *combo = new QComboBox(parent);
        // The single baud rate offered; setModelData stores the item's text, not its data.
        combo->addItem(QStringLiteral("921600"), 3);
        return combo;
    }
    // Returning null means the cell has no in-place editor, as in column 0.
    return nullptr;
}

void QColorDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (index.column() != kComColumn && index.column() != kBaudColumn)
        return;
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!combo)
        return;
    const QString text = index.model()->data(index, Qt::EditRole).toString();
    // findText returns -1 for a port that is not present now, which leaves the combo with no
    // current item; setModelData then keeps the cell as it was.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void QColorDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (index.column() != kComColumn && index.column() != kBaudColumn)
        return;
    auto *combo = qobject_cast<QComboBox *>(editor);
    // Leaving the editor without choosing (a port that is not plugged in, a
    // hand-edited baud rate) keeps what the cell held.
    if (!combo || combo->currentIndex() < 0)
        return;
    model->setData(index, combo->currentText(), Qt::EditRole);
}

void QColorDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                          const QModelIndex &) const
{
    // The editor covers exactly the rectangle of the cell.
    editor->setGeometry(option.rect);
}
