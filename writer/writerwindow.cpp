#include "writer/writerwindow.h"

#include "common/factoryblock.h"
#include "dialogs/dialogrunner.h"
#include "dialogs/messagebox.h"
#include "dialogs/qpassworddlg.h"
#include "dialogs/toolresources.h"
#include "link/lodimage.h"
#include "writer/imeiwritersettings.h"
#include "writer/qcolorgraphicsview.h"
#include "writer/qimeisetupdialog.h"
#include "writer/writersetupedition.h"
#include "writer/writerthread.h"
#include "writer/writerwindowform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextEdit>

namespace {

QString trMain(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

const QColor kRed(255, 0, 0);
const QColor kWhite(255, 255, 255);

} // namespace

QString worksiteName(const QString &flag)
{
    if (flag == QLatin1String("0x01"))
        return trMain("The 1st worksite");
    if (flag == QLatin1String("0x02"))
        return trMain("The 2nd worksite");
    if (flag == QLatin1String("0x04"))
        return trMain("The 3rd worksite");
    if (flag == QLatin1String("0x08"))
        return trMain("The 4th worksite");
    if (flag == QLatin1String("0x10"))
        return trMain("The 5th worksite");
    if (flag == QLatin1String("0x20"))
        return trMain("The 6th worksite");
    return trMain("Unknown worksite");
}

WriterWindow::WriterWindow(WriterWindowForm &form, WriterThread &thread, int factoryCopies,
                           const QString &programDir, QWidget *parent)
    : QMainWindow(parent),
      m_form(form),
      m_writer(thread),
      m_factoryCopies(factoryCopies),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir)
{
    initToolResources();
}

void WriterWindow::connectCommon()
{
    // Start goes through the window, which refuses a run it cannot make; the thread
    // only switches the button on and off.
    connect(&m_writer, &WriterThread::setStartBtnStatus, m_form.pushButtonStart, &QWidget::setEnabled);
    connect(&m_writer, &WriterThread::setSBtnEnabled, m_form.pushButtonStart, &QWidget::setEnabled);
    connect(m_form.pushButtonStart, &QPushButton::clicked, this, &WriterWindow::startWrite);
    connect(m_form.pushButtonSetup, &QPushButton::clicked, this, &WriterWindow::setup);
    connect(m_form.pushButtonPassword, &QPushButton::clicked, this, &WriterWindow::setPassword);
    // F1 and F2 wherever the focus is: the lines and buttons keep their key releases
    // to themselves otherwise.
    for (QWidget *child : m_form.centralwidget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool WriterWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F1 || key->key() == Qt::Key_F2) {
            keyReleaseEvent(key);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

MessageSink WriterWindow::sink()
{
    return messageBoxSink(this);
}

void WriterWindow::resetStatusPicture()
{
    m_form.graphicsViewStatus->setWriteStatus(0);
}

// ---- settings ------------------------------------------------------------------------------------------

void WriterWindow::appendPortLines(QTextEdit *out) const
{
    const WriterSettings &s = settings();
    if (s.useUsb) {
        out->append(trMain("Port type: USB port"));
    } else {
        out->append(trMain("Port type: Serial port"));
        out->append(trMain("  Port:%1\n\tBaud rate:%2").arg(s.com, s.baud));
    }
    out->append(QString());
    out->append(trMain("Flash type:%1").arg(s.flashType));
    out->append(QString());
}

void WriterWindow::appendFlagLines(QTextEdit *out) const
{
    const WriterSettings &s = settings();
    out->append(QString());
    out->append(s.isGet ? trMain("Check the former worksite flag: Yes\n\tSite flag:%1").arg(worksiteName(s.preBitFlag))
                        : trMain("Check the former worksite flag: No"));
    out->append(s.isSet ? trMain("Set this worksite flag: Yes\n\tSite flag:%1").arg(worksiteName(s.setBitFlag))
                        : trMain("Set this worksite flag: No"));
    if (!s.isFun) {
        out->append(trMain("Set power on mode: No"));
        return;
    }
    // The mode as the run writes it and the setup dialog shows it.
    switch (factoryFlagValue(s.setModeFlag)) {
    case 0:
        out->append(trMain("Set power on mode: Yes\n\tPower on mode: Normal mode"));
        break;
    case 1:
        out->append(trMain("Set power on mode: Yes\n\tPower on mode: Auto redial mode"));
        break;
    case 2:
        out->append(trMain("Set power on mode: Yes\n\tPower on mode: Auto reply mode"));
        break;
    case 3:
        out->append(trMain("Set power on mode: Yes\n\tPower on mode: Auto test mode"));
        break;
    default:
        out->append(trMain("Set power on mode: Yes\n\tPower on mode: Unknown mode (%1)").arg(s.setModeFlag));
        break;
    }
}

void WriterWindow::applySettings()
{
    const WriterSettings &s = settings();
    m_writer.init(s);
    loadRamrunImage();
    enableInput(s.sourceType == 0);
    // Say at once what keeps runs from starting.
    const QString refusal = runRefusal();
    if (!refusal.isEmpty())
        redLine(refusal);
}

bool WriterWindow::loadRamrunImage()
{
    const WriterSettings &s = settings();
    m_loadedProgrammer.clear();
    m_programmerFault.clear();
    m_writer.setStartupImage(LodImage());
    // Without a usable flash type there is no programmer to load (runRefusal says so).
    if (!settingsRefusal().isEmpty())
        return false;
    const QString programmer = s.useUsb ? s.usbRamrunFile : s.hstRamrunFile;
    LodImage image;
    if (image.loadRamrun(programmer) != 1) {
        m_programmerFault = trMain("The programmer file %1 could not be loaded: %2").arg(programmer, image.lastError());
        return false;
    }
    if (!image.makeFactorySections(s.factAddr, s.factSize, m_factoryCopies)) {
        m_programmerFault = trMain("The factory sectors of the flash type %1 do not fit the programmer image!")
                                .arg(s.flashType);
        return false;
    }
    m_writer.setStartupImage(image);
    m_loadedProgrammer = programmer;
    return true;
}

QString WriterWindow::runRefusal() const
{
    const WriterSettings &s = settings();
    QString refusal = settingsRefusal();
    if (refusal.isEmpty())
        refusal = numbersRefusal();
    if (!refusal.isEmpty())
        return refusal;
    if (!m_programmerFault.isEmpty())
        return m_programmerFault;
    const QString programmer = s.useUsb ? s.usbRamrunFile : s.hstRamrunFile;
    if (m_loadedProgrammer.isEmpty() || m_loadedProgrammer != programmer)
        return trMain("The programmer file %1 has not been loaded!").arg(programmer);
    return QString();
}

// ---- setup and password -------------------------------------------------------------------------------

void WriterWindow::setButtonsEnabled(bool enabled)
{
    for (QPushButton *b :
         {m_form.pushButtonSetup, m_form.pushButtonStart, m_form.pushButtonStop, m_form.pushButtonPassword})
        b->setEnabled(enabled);
}

void WriterWindow::setup()
{
    // The thread switches Setup off while it runs; a click queued before that changes nothing.
    if (m_writer.runActive())
        return;
    setButtonsEnabled(false);
    m_form.textEditStatus->clear();
    QImeiSetupDialog dialog(newSetupEdition(), this, m_programDir);
    const bool accepted = runDialog(dialog) == QDialog::Accepted;
    if (accepted) {
        m_form.graphicsViewStatus->setWriteStatus(4);
        const bool saved = saveParamsFile();
        showSettings();
        loadSource();
        applySettings();
        m_form.graphicsViewStatus->setWriteStatus(0);
        if (!saved)
            redLine(trMain("The settings could not be saved: they are in force only until the tool closes."));
    }
    setupClosed(accepted);
    setButtonsEnabled(true);
}

void WriterWindow::setPassword()
{
    QPasswordDlg dialog(this, settings().password, true);
    if (runDialog(dialog) == QDialog::Accepted) {
        // The password in force is the one in the file: when the new one cannot be
        // stored, the old one stays.
        const QString before = settings().password;
        settings().password = dialog.passwordText();
        if (!saveParamsFile())
            settings().password = before;
    }
}

// ---- status line, window events ------------------------------------------------------------------------

void WriterWindow::redLine(const QString &text)
{
    QTextEdit *status = m_form.textEditStatus;
    status->setTextColor(kRed);
    status->append(text);
    status->setTextColor(kWhite);
}

bool WriterWindow::refuseRun()
{
    const QString refusal = runRefusal();
    if (refusal.isEmpty())
        return false;
    m_form.textEditStatus->clear();
    redLine(refusal);
    return true;
}

void WriterWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    if (isFullScreen())
        showMaximized();
    else
        showFullScreen();
}

void WriterWindow::keyReleaseEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        showManual();
        break;
    case Qt::Key_F2:
        about();
        break;
    default:
        QMainWindow::keyReleaseEvent(event);
        break;
    }
}

void WriterWindow::stopAndWait()
{
    m_writer.stopWriteIMEI();
    // Every wait of the run ends at a stop; what it wrote is in the history already.
    while (!m_writer.wait(100)) {
    }
}

void WriterWindow::closeEvent(QCloseEvent *event)
{
    stopAndWait();
    event->accept();
}
