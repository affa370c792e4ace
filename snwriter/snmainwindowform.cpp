#include "snwriter/snmainwindowform.h"

#include "writer/qcolorgraphicsview.h"

#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPalette>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace snwriter {

namespace {

QString trMain(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

QFont pointFont(int points, bool bold = false)
{
    QFont font;
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

QLineEdit *numberLine(QWidget *parent, const char *name, const QColor *base)
{
    auto *line = new QLineEdit(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFont(pointFont(14));
    if (base) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Base, *base);
        line->setPalette(palette);
    }
    return line;
}

QLabel *kindLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(pointFont(16));
    return label;
}

} // namespace

void Ui_MainWindow::setupUi(QMainWindow *window, const SnEdition &edition)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowIcon(QIcon(QStringLiteral(":/new/prefix1/images/tarvix_logo_icon.png")));
    window->setFont(QFont(QStringLiteral("Verdana"), 20));
    QPalette windowPalette = window->palette();
    windowPalette.setColor(QPalette::Window, QColor(191, 194, 200));
    window->setPalette(windowPalette);
    window->setAutoFillBackground(true);
    if (edition.kind == PhoneSerial)
        window->setContextMenuPolicy(Qt::PreventContextMenu);

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    hboxLayout = new QHBoxLayout(centralwidget);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(6);
    hboxLayout->setContentsMargins(9, 9, 9, 9);

    // Left part: the three lines, the status text, the picture with Start and Stop.
    vboxLayout = new QVBoxLayout;
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(6);
    gridLayout = new QGridLayout;
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    labelInputImei = kindLabel(centralwidget, "labelInputImei");
    labelWriteImei = kindLabel(centralwidget, "labelWriteImei");
    labelReadImei = kindLabel(centralwidget, "labelReadImei");
    const QColor cyan(0, 255, 255);
    const QColor pink(255, 85, 255);
    lineEditInputImei = numberLine(centralwidget, "lineEditInputImei", &cyan);
    lineEditWriteImei = numberLine(centralwidget, "lineEditWriteImei", &pink);
    lineEditWriteImei->setReadOnly(true);
    lineEditReadImei = numberLine(centralwidget, "lineEditReadImei", nullptr);
    lineEditReadImei->setReadOnly(true);
    lineEditReadImei->setEnabled(false);
    gridLayout->addWidget(labelInputImei, 0, 0);
    gridLayout->addWidget(lineEditInputImei, 0, 1);
    gridLayout->addWidget(labelWriteImei, 1, 0);
    gridLayout->addWidget(lineEditWriteImei, 1, 1);
    gridLayout->addWidget(labelReadImei, 2, 0);
    gridLayout->addWidget(lineEditReadImei, 2, 1);
    vboxLayout->addLayout(gridLayout);

    textEditStatus = new QTextEdit(centralwidget);
    textEditStatus->setObjectName(QStringLiteral("textEditStatus"));
    textEditStatus->setReadOnly(true);
    textEditStatus->setFont(pointFont(16, true));
    QPalette statusPalette = textEditStatus->palette();
    statusPalette.setColor(QPalette::Base, Qt::black);
    statusPalette.setColor(QPalette::Text, Qt::white);
    textEditStatus->setPalette(statusPalette);
    textEditStatus->setTextColor(Qt::white);
    vboxLayout->addWidget(textEditStatus);

    hboxLayout1 = new QHBoxLayout;
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    graphicsViewStatus = new QColorGraphicsView(centralwidget);
    graphicsViewStatus->setObjectName(QStringLiteral("graphicsViewStatus"));
    graphicsViewStatus->setMinimumSize(100, 100);
    graphicsViewStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphicsViewStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hboxLayout1->addWidget(graphicsViewStatus);
    vboxLayout1 = new QVBoxLayout;
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    pushButtonStart = new QPushButton(centralwidget);
    pushButtonStart->setObjectName(QStringLiteral("pushButtonStart"));
    pushButtonStart->setFixedSize(120, 40);
    pushButtonStop = new QPushButton(centralwidget);
    pushButtonStop->setObjectName(QStringLiteral("pushButtonStop"));
    pushButtonStop->setFixedSize(120, 40);
    vboxLayout1->addStretch();
    vboxLayout1->addWidget(pushButtonStart);
    vboxLayout1->addWidget(pushButtonStop);
    vboxLayout1->addStretch();
    hboxLayout1->addLayout(vboxLayout1);
    vboxLayout->addLayout(hboxLayout1);

    // Right part: the settings group.
    groupBoxCfg = new QGroupBox(centralwidget);
    groupBoxCfg->setObjectName(QStringLiteral("groupBoxCfg"));
    groupBoxCfg->setFont(pointFont(18));
    groupBoxCfg->setMinimumSize(380, 200);
    groupBoxCfg->setMaximumWidth(500);
    vboxLayoutCfg = new QVBoxLayout(groupBoxCfg);
    vboxLayoutCfg->setObjectName(QStringLiteral("vboxLayoutCfg"));
    textEditCfgStatus = new QTextEdit(groupBoxCfg);
    textEditCfgStatus->setObjectName(QStringLiteral("textEditCfgStatus"));
    textEditCfgStatus->setReadOnly(true);
    textEditCfgStatus->setFont(pointFont(10, true));
    QPalette cfgPalette = textEditCfgStatus->palette();
    cfgPalette.setColor(QPalette::Base, QColor(85, 0, 255));
    cfgPalette.setColor(QPalette::Text, Qt::white);
    textEditCfgStatus->setPalette(cfgPalette);
    textEditCfgStatus->setTextColor(Qt::white);
    vboxLayoutCfg->addWidget(textEditCfgStatus);
    hboxLayout2 = new QHBoxLayout;
    hboxLayout2->setObjectName(QStringLiteral("hboxLayout2"));
    pushButtonSetup = new QPushButton(groupBoxCfg);
    pushButtonSetup->setObjectName(QStringLiteral("pushButtonSetup"));
    pushButtonSetup->setFixedSize(150, 40);
    pushButtonPassword = new QPushButton(groupBoxCfg);
    pushButtonPassword->setObjectName(QStringLiteral("pushButtonPassword"));
    pushButtonPassword->setFixedSize(150, 40);
    hboxLayout2->addWidget(pushButtonSetup);
    hboxLayout2->addWidget(pushButtonPassword);
    vboxLayoutCfg->addLayout(hboxLayout2);

    hboxLayout->addLayout(vboxLayout, 1);
    hboxLayout->addWidget(groupBoxCfg);
    window->setCentralWidget(centralwidget);

    retranslateUi(window, edition);
    window->resize(QSize(1289, 542).expandedTo(window->minimumSizeHint()));
}

void Ui_MainWindow::retranslateUi(QMainWindow *window, const SnEdition &edition)
{
    window->setWindowTitle(edition.windowTitle());
    labelInputImei->setText(edition.labelInput());
    labelWriteImei->setText(edition.labelWrite());
    labelReadImei->setText(edition.labelRead());
    pushButtonStart->setText(trMain("Start"));
    pushButtonStop->setText(trMain("Stop"));
    groupBoxCfg->setTitle(trMain("Setting information"));
    pushButtonSetup->setText(trMain("Setup"));
    pushButtonPassword->setText(trMain("Password"));
}

} // namespace snwriter
