/*
 * Builds the widgets the writers' window forms share, each as a child of the central widget or the
 * settings group, placed in layouts the derived form owns. setupWindow must run first, since it
 * creates centralwidget and hboxLayout. setupStatusText and setupPictureAndButtons append to
 * vboxLayout, so the derived form must have created that left-part layout before calling them.
 * setupSettingsGroup builds the group but does not place it. retranslateButtons dereferences the
 * buttons and the group, so it must come after the builders that make them.
 */
#include "writer/writerwindowform.h"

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

namespace {

QString trMain(const char *text)
{
    // When no installed translator has the text, Qt returns the source text unchanged, so the
    // English words show.
    return QCoreApplication::translate("MainWindow", text);
}

QLabel *kindLabel(QWidget *parent, const char *name)
{
    // The label gets a 16-point font but no text; the caller sets it.
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font;
    font.setPointSize(16);
    label->setFont(font);
    return label;
}

QPushButton *button(QWidget *parent, const char *name, int width)
{
    // Every button is 40 pixels high, and only the width varies: 120 for Start and Stop, 150 for
    // Setup and Password. A fixed size keeps the layouts from stretching or shrinking it.
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(width, 40);
    return b;
}

} // namespace

QFont WriterWindowForm::pointFont(int points, bool bold)
{
    // A default QFont keeps the application's default family; only the size and weight change.
    QFont font;
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

QLineEdit *WriterWindowForm::numberLine(QWidget *parent, const char *name, LineKind kind)
{
    auto *line = new QLineEdit(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFont(pointFont(14));
    // Input lines get a cyan base and stay editable and enabled. Written lines get a pink base and
    // are read-only. Read lines keep the default palette and are read-only and disabled, so they
    // draw greyed and take no focus.
    if (kind != LineKind::Read) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Base, kind == LineKind::Input ? QColor(0, 255, 255) : QColor(255, 85, 255));
        line->setPalette(palette);
    }
    if (kind != LineKind::Input)
        line->setReadOnly(true);
    if (kind == LineKind::Read)
        line->setEnabled(false);
    return line;
}

void WriterWindowForm::setupWindow(QMainWindow *window)
{
    // A window that already has an object name keeps it.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowIcon(QIcon(QStringLiteral(":/new/prefix1/images/tarvix_logo_icon.png")));
    window->setFont(QFont(QStringLiteral("Verdana"), 20));
    QPalette windowPalette = window->palette();
    windowPalette.setColor(QPalette::Window, QColor(191, 194, 200));
    window->setPalette(windowPalette);
    // Without auto-fill, the palette's Window colour would not be painted behind the widgets.
    window->setAutoFillBackground(true);

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    // The layout is installed on centralwidget here, but the widget is not made the window's
    // central widget; the caller does that.
    hboxLayout = new QHBoxLayout(centralwidget);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(6);
    hboxLayout->setContentsMargins(9, 9, 9, 9);
}

void WriterWindowForm::setupKindLabels()
{
    labelInputImei = kindLabel(centralwidget, "labelInputImei");
    labelWriteImei = kindLabel(centralwidget, "labelWriteImei");
    labelReadImei = kindLabel(centralwidget, "labelReadImei");
}

void WriterWindowForm::setupStatusText(const QColor &textColor)
{
    textEditStatus = new QTextEdit(centralwidget);
    textEditStatus->setObjectName(QStringLiteral("textEditStatus"));
    textEditStatus->setReadOnly(true);
    QPalette statusPalette = textEditStatus->palette();
    statusPalette.setColor(QPalette::Base, Qt::black);
    statusPalette.setColor(QPalette::Text, textColor);
    textEditStatus->setPalette(statusPalette);
    // The palette colours the text by default. setTextColor also sets the cursor's colour, so text
    // appended later uses it too.
    textEditStatus->setTextColor(textColor);
    vboxLayout->addWidget(textEditStatus);
}

void WriterWindowForm::setupPictureAndButtons(QHBoxLayout *&row, const char *rowName, QVBoxLayout *&buttons,
                                              const char *buttonsName)
{
    // row and buttons are returned through references, so the derived form keeps these layouts in
    // its own members.
    row = new QHBoxLayout;
    row->setObjectName(QString::fromLatin1(rowName));
    graphicsViewStatus = new QColorGraphicsView(centralwidget);
    graphicsViewStatus->setObjectName(QStringLiteral("graphicsViewStatus"));
    graphicsViewStatus->setMinimumSize(100, 100);
    graphicsViewStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphicsViewStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row->addWidget(graphicsViewStatus);
    buttons = new QVBoxLayout;
    buttons->setObjectName(QString::fromLatin1(buttonsName));
    pushButtonStart = button(centralwidget, "pushButtonStart", 120);
    pushButtonStop = button(centralwidget, "pushButtonStop", 120);
    // The stretches above and below centre Start and Stop vertically beside the picture.
    buttons->addStretch();
    buttons->addWidget(pushButtonStart);
    buttons->addWidget(pushButtonStop);
    buttons->addStretch();
    row->addLayout(buttons);
    vboxLayout->addLayout(row);
}

void WriterWindowForm::setupSettingsGroup(QHBoxLayout *&buttons, const char *buttonsName)
{
    groupBoxCfg = new QGroupBox(centralwidget);
    groupBoxCfg->setObjectName(QStringLiteral("groupBoxCfg"));
    groupBoxCfg->setMinimumSize(380, 200);
    vboxLayoutCfg = new QVBoxLayout(groupBoxCfg);
    vboxLayoutCfg->setObjectName(QStringLiteral("vboxLayoutCfg"));
    textEditCfgStatus = new QTextEdit(groupBoxCfg);
    textEditCfgStatus->setObjectName(QStringLiteral("textEditCfgStatus"));
    textEditCfgStatus->setReadOnly(true);
    QPalette cfgPalette = textEditCfgStatus->palette();
    cfgPalette.setColor(QPalette::Base, QColor(85, 0, 255));
    cfgPalette.setColor(QPalette::Text, Qt::white);
    textEditCfgStatus->setPalette(cfgPalette);
    textEditCfgStatus->setTextColor(Qt::white);
    vboxLayoutCfg->addWidget(textEditCfgStatus);
    buttons = new QHBoxLayout;
    buttons->setObjectName(QString::fromLatin1(buttonsName));
    pushButtonSetup = button(groupBoxCfg, "pushButtonSetup", 150);
    pushButtonPassword = button(groupBoxCfg, "pushButtonPassword", 150);
    buttons->addWidget(pushButtonSetup);
    buttons->addWidget(pushButtonPassword);
    // The group joins no layout here; the derived form places groupBoxCfg where its layout needs
    // it.
    vboxLayoutCfg->addLayout(buttons);
}

void WriterWindowForm::retranslateButtons()
{
    pushButtonStart->setText(trMain("Start"));
    pushButtonStop->setText(trMain("Stop"));
    groupBoxCfg->setTitle(trMain("Setting information"));
    pushButtonSetup->setText(trMain("Setup"));
    pushButtonPassword->setText(trMain("Password"));
}
