#include "writer/imeimainwindowform.h"

#include "writer/qcolorgraphicsview.h"

#include <QCoreApplication>
#include <QFont>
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

namespace imeiwriter {

namespace {

QString trMain(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

QFont pointFont(int points)
{
    QFont font;
    font.setPointSize(points);
    return font;
}

QLineEdit *imeiLine(QWidget *parent, const char *name, const QColor *base)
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

QVBoxLayout *column(const char *name, QLabel *head, QLineEdit *input, QLineEdit *written, QLineEdit *read)
{
    auto *layout = new QVBoxLayout;
    layout->setObjectName(QString::fromLatin1(name));
    layout->setSpacing(6);
    layout->addWidget(head);
    layout->addWidget(input);
    layout->addWidget(written);
    layout->addWidget(read);
    return layout;
}

} // namespace

void Ui_MainWindow::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowIcon(QIcon(QStringLiteral(":/new/prefix1/images/tarvix_logo_icon.png")));
    window->setFont(QFont(QStringLiteral("Verdana"), 20));
    QPalette windowPalette = window->palette();
    windowPalette.setColor(QPalette::Window, QColor(191, 194, 200));
    window->setPalette(windowPalette);
    window->setAutoFillBackground(true);

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    hboxLayout = new QHBoxLayout(centralwidget);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(6);
    hboxLayout->setContentsMargins(9, 9, 9, 9);

    // The kinds of lines, one beside each row of the columns.
    labelInputImei = new QLabel(centralwidget);
    labelInputImei->setObjectName(QStringLiteral("labelInputImei"));
    labelWriteImei = new QLabel(centralwidget);
    labelWriteImei->setObjectName(QStringLiteral("labelWriteImei"));
    labelReadImei = new QLabel(centralwidget);
    labelReadImei->setObjectName(QStringLiteral("labelReadImei"));
    for (QLabel *kind : {labelInputImei, labelWriteImei, labelReadImei})
        kind->setFont(pointFont(16));

    const QColor cyan(0, 255, 255);
    const QColor pink(255, 85, 255);
    label = new QLabel(centralwidget);
    label->setObjectName(QStringLiteral("label"));
    label_2 = new QLabel(centralwidget);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_3 = new QLabel(centralwidget);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_4 = new QLabel(centralwidget);
    label_4->setObjectName(QStringLiteral("label_4"));
    lineEditInputImei1 = imeiLine(centralwidget, "lineEditInputImei1", &cyan);
    lineEditInputImei2 = imeiLine(centralwidget, "lineEditInputImei2", &cyan);
    lineEditInputImei3 = imeiLine(centralwidget, "lineEditInputImei3", &cyan);
    lineEditInputImei4 = imeiLine(centralwidget, "lineEditInputImei4", &cyan);
    lineEditWriteImei1 = imeiLine(centralwidget, "lineEditWriteImei1", &pink);
    lineEditWriteImei2 = imeiLine(centralwidget, "lineEditWriteImei2", &pink);
    lineEditWriteImei3 = imeiLine(centralwidget, "lineEditWriteImei3", &pink);
    lineEditWriteImei4 = imeiLine(centralwidget, "lineEditWriteImei4", &pink);
    lineEditReadImei1 = imeiLine(centralwidget, "lineEditReadImei1", nullptr);
    lineEditReadImei2 = imeiLine(centralwidget, "lineEditReadImei2", nullptr);
    lineEditReadImei3 = imeiLine(centralwidget, "lineEditReadImei3", nullptr);
    lineEditReadImei4 = imeiLine(centralwidget, "lineEditReadImei4", nullptr);
    for (QLineEdit *in : inputLines())
        in->setMaxLength(15);
    for (QLineEdit *written : writtenLines())
        written->setReadOnly(true);
    for (QLineEdit *read : readLines()) {
        read->setReadOnly(true);
        read->setEnabled(false);
    }

    // Left part: the labels with columns 1 and 2, the status text, the picture and Start/Stop.
    vboxLayout = new QVBoxLayout;
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(6);
    hboxLayout1 = new QHBoxLayout;
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    vboxLayout1 = new QVBoxLayout;
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    vboxLayout1->addStretch();
    vboxLayout1->addWidget(labelInputImei);
    vboxLayout1->addWidget(labelWriteImei);
    vboxLayout1->addWidget(labelReadImei);
    hboxLayout1->addLayout(vboxLayout1);
    hboxLayout2 = new QHBoxLayout;
    hboxLayout2->setObjectName(QStringLiteral("hboxLayout2"));
    vboxLayout2 = column("vboxLayout2", label, lineEditInputImei1, lineEditWriteImei1, lineEditReadImei1);
    vboxLayout3 = column("vboxLayout3", label_2, lineEditInputImei2, lineEditWriteImei2, lineEditReadImei2);
    hboxLayout2->addLayout(vboxLayout2);
    hboxLayout2->addLayout(vboxLayout3);
    hboxLayout1->addLayout(hboxLayout2);
    vboxLayout->addLayout(hboxLayout1);

    textEditStatus = new QTextEdit(centralwidget);
    textEditStatus->setObjectName(QStringLiteral("textEditStatus"));
    textEditStatus->setReadOnly(true);
    QPalette statusPalette = textEditStatus->palette();
    statusPalette.setColor(QPalette::Base, Qt::black);
    statusPalette.setColor(QPalette::Text, QColor(0, 255, 0));
    textEditStatus->setPalette(statusPalette);
    textEditStatus->setTextColor(QColor(0, 255, 0));
    vboxLayout->addWidget(textEditStatus);

    hboxLayout3 = new QHBoxLayout;
    hboxLayout3->setObjectName(QStringLiteral("hboxLayout3"));
    graphicsViewStatus = new QColorGraphicsView(centralwidget);
    graphicsViewStatus->setObjectName(QStringLiteral("graphicsViewStatus"));
    graphicsViewStatus->setMinimumSize(100, 100);
    graphicsViewStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphicsViewStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hboxLayout3->addWidget(graphicsViewStatus);
    vboxLayout4 = new QVBoxLayout;
    vboxLayout4->setObjectName(QStringLiteral("vboxLayout4"));
    pushButtonStart = new QPushButton(centralwidget);
    pushButtonStart->setObjectName(QStringLiteral("pushButtonStart"));
    pushButtonStart->setFixedSize(120, 40);
    pushButtonStop = new QPushButton(centralwidget);
    pushButtonStop->setObjectName(QStringLiteral("pushButtonStop"));
    pushButtonStop->setFixedSize(120, 40);
    vboxLayout4->addStretch();
    vboxLayout4->addWidget(pushButtonStart);
    vboxLayout4->addWidget(pushButtonStop);
    vboxLayout4->addStretch();
    hboxLayout3->addLayout(vboxLayout4);
    vboxLayout->addLayout(hboxLayout3);

    // Right part: columns 3 and 4 over the settings group.
    vboxLayout5 = new QVBoxLayout;
    vboxLayout5->setObjectName(QStringLiteral("vboxLayout5"));
    vboxLayout5->setSpacing(6);
    hboxLayout4 = new QHBoxLayout;
    hboxLayout4->setObjectName(QStringLiteral("hboxLayout4"));
    vboxLayout6 = column("vboxLayout6", label_3, lineEditInputImei3, lineEditWriteImei3, lineEditReadImei3);
    vboxLayout7 = column("vboxLayout7", label_4, lineEditInputImei4, lineEditWriteImei4, lineEditReadImei4);
    hboxLayout4->addLayout(vboxLayout6);
    hboxLayout4->addLayout(vboxLayout7);
    vboxLayout5->addLayout(hboxLayout4);

    groupBoxCfg = new QGroupBox(centralwidget);
    groupBoxCfg->setObjectName(QStringLiteral("groupBoxCfg"));
    groupBoxCfg->setMinimumSize(380, 200);
    vboxLayoutCfg = new QVBoxLayout(groupBoxCfg);
    vboxLayoutCfg->setObjectName(QStringLiteral("vboxLayoutCfg"));
    textEditCfgStatus = new QTextEdit(groupBoxCfg);
    textEditCfgStatus->setObjectName(QStringLiteral("textEditCfgStatus"));
    textEditCfgStatus->setReadOnly(true);
    textEditCfgStatus->setMinimumSize(300, 200);
    QPalette cfgPalette = textEditCfgStatus->palette();
    cfgPalette.setColor(QPalette::Base, QColor(85, 0, 255));
    cfgPalette.setColor(QPalette::Text, Qt::white);
    textEditCfgStatus->setPalette(cfgPalette);
    textEditCfgStatus->setTextColor(Qt::white);
    vboxLayoutCfg->addWidget(textEditCfgStatus);
    hboxLayout5 = new QHBoxLayout;
    hboxLayout5->setObjectName(QStringLiteral("hboxLayout5"));
    pushButtonSetup = new QPushButton(groupBoxCfg);
    pushButtonSetup->setObjectName(QStringLiteral("pushButtonSetup"));
    pushButtonSetup->setFixedSize(150, 40);
    pushButtonPassword = new QPushButton(groupBoxCfg);
    pushButtonPassword->setObjectName(QStringLiteral("pushButtonPassword"));
    pushButtonPassword->setFixedSize(150, 40);
    hboxLayout5->addWidget(pushButtonSetup);
    hboxLayout5->addWidget(pushButtonPassword);
    vboxLayoutCfg->addLayout(hboxLayout5);
    vboxLayout5->addWidget(groupBoxCfg);

    hboxLayout->addLayout(vboxLayout);
    hboxLayout->addLayout(vboxLayout5);
    window->setCentralWidget(centralwidget);

    retranslateUi(window);
    window->resize(QSize(1024, 700).expandedTo(window->minimumSizeHint()));
}

void Ui_MainWindow::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(trMain("MainWindow"));
    labelInputImei->setText(trMain("Will input IMEI"));
    labelWriteImei->setText(trMain("Have been written"));
    labelReadImei->setText(trMain("Read and check"));
    label->setText(trMain("The 1th IMEI"));
    label_2->setText(trMain("The 2th IMEI"));
    label_3->setText(trMain("The 3th IMEI"));
    label_4->setText(trMain("The 4th IMEI"));
    pushButtonStart->setText(trMain("Start"));
    pushButtonStop->setText(trMain("Stop"));
    groupBoxCfg->setTitle(trMain("Setting information"));
    pushButtonSetup->setText(trMain("Setup"));
    pushButtonPassword->setText(trMain("Password"));
}

std::array<QLineEdit *, 4> Ui_MainWindow::inputLines() const
{
    return {lineEditInputImei1, lineEditInputImei2, lineEditInputImei3, lineEditInputImei4};
}

std::array<QLineEdit *, 4> Ui_MainWindow::writtenLines() const
{
    return {lineEditWriteImei1, lineEditWriteImei2, lineEditWriteImei3, lineEditWriteImei4};
}

std::array<QLineEdit *, 4> Ui_MainWindow::readLines() const
{
    return {lineEditReadImei1, lineEditReadImei2, lineEditReadImei3, lineEditReadImei4};
}

std::array<QLabel *, 4> Ui_MainWindow::heads() const
{
    return {label, label_2, label_3, label_4};
}

} // namespace imeiwriter
