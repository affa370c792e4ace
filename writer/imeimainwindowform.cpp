#include "writer/imeimainwindowform.h"

#include "writer/qcolorgraphicsview.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTextEdit>
#include <QVBoxLayout>

namespace imeiwriter {

namespace {

QString trMain(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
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
    setupWindow(window);

    // The kinds of lines, one beside each row of the columns.
    setupKindLabels();

    label = new QLabel(centralwidget);
    label->setObjectName(QStringLiteral("label"));
    label_2 = new QLabel(centralwidget);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_3 = new QLabel(centralwidget);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_4 = new QLabel(centralwidget);
    label_4->setObjectName(QStringLiteral("label_4"));
    lineEditInputImei1 = numberLine(centralwidget, "lineEditInputImei1", LineKind::Input);
    lineEditInputImei2 = numberLine(centralwidget, "lineEditInputImei2", LineKind::Input);
    lineEditInputImei3 = numberLine(centralwidget, "lineEditInputImei3", LineKind::Input);
    lineEditInputImei4 = numberLine(centralwidget, "lineEditInputImei4", LineKind::Input);
    lineEditWriteImei1 = numberLine(centralwidget, "lineEditWriteImei1", LineKind::Written);
    lineEditWriteImei2 = numberLine(centralwidget, "lineEditWriteImei2", LineKind::Written);
    lineEditWriteImei3 = numberLine(centralwidget, "lineEditWriteImei3", LineKind::Written);
    lineEditWriteImei4 = numberLine(centralwidget, "lineEditWriteImei4", LineKind::Written);
    lineEditReadImei1 = numberLine(centralwidget, "lineEditReadImei1", LineKind::Read);
    lineEditReadImei2 = numberLine(centralwidget, "lineEditReadImei2", LineKind::Read);
    lineEditReadImei3 = numberLine(centralwidget, "lineEditReadImei3", LineKind::Read);
    lineEditReadImei4 = numberLine(centralwidget, "lineEditReadImei4", LineKind::Read);
    for (QLineEdit *in : inputLines())
        in->setMaxLength(15);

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

    setupStatusText(QColor(0, 255, 0));
    setupPictureAndButtons(hboxLayout3, "hboxLayout3", vboxLayout4, "vboxLayout4");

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

    setupSettingsGroup(hboxLayout5, "hboxLayout5");
    textEditCfgStatus->setMinimumSize(300, 200);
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
    retranslateButtons();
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
