#include "snwriter/snmainwindow.h"

#include "dialogs/appstartup.h"
#include "dialogs/dialogrunner.h"
#include "dialogs/messagebox.h"
#include "dialogs/qpassworddlg.h"
#include "dialogs/toolresources.h"
#include "dlconfig/flashlist.h"
#include "link/lodimage.h"
#include "snwriter/sncodec.h"
#include "snwriter/snsetupedition.h"
#include "snwriter/snsource.h"
#include "snwriter/snwritersettings.h"
#include "writer/imeimainwindow.h"
#include "writer/qcolorgraphicsview.h"
#include "writer/qimeisetupdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace snwriter {

namespace {

QString trMain(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

const QColor kRed(255, 0, 0);
const QColor kWhite(255, 255, 255);

// The serial-number writers program the factory sector alone, without a backup copy.
constexpr int kFactoryCopies = 1;

} // namespace

MainWindow::MainWindow(const SnEdition &edition, const QString &programDir, QWidget *parent)
    : QMainWindow(parent),
      m_edition(edition),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir),
      m_thread(edition)
{
    initToolResources();
    m_ui.setupUi(this, m_edition);
    m_ui.graphicsViewStatus->setWriteStatus(0);

    // The window is the one reader of the lists and of the settings of this process.
    snWriterSettings = SnWriterSettings();
    snLength = 0;
    flashList.clear();
    readFlashList(m_programDir, sink(), FlashListFields::forWriters());
    m_settingsState = loadSnWriterSettings(m_edition, m_programDir, snWriterSettings, sink());
    m_historyRead = loadSnHistory(m_edition, m_programDir, snPool, sink());
    loadSnSource();
    showSettings();
    applyInputLength();
    selectWriterFlashType(m_edition, snWriterSettings.flashType, snWriterSettings, sink());

    // Start goes through the window, which refuses a run it cannot make; the thread
    // only switches the button on and off.
    m_thread.setup(nullptr, m_ui.pushButtonStop, m_ui.pushButtonSetup, m_ui.lineEditInputImei,
                   m_ui.lineEditWriteImei, m_ui.lineEditReadImei, m_ui.graphicsViewStatus, m_ui.textEditStatus);
    connect(&m_thread, &QWIMEIThread::setStartBtnStatus, m_ui.pushButtonStart, &QWidget::setEnabled);
    connect(&m_thread, &QWIMEIThread::setSBtnEnabled, m_ui.pushButtonStart, &QWidget::setEnabled);
    connect(m_ui.pushButtonStart, &QPushButton::clicked, this, &MainWindow::startWrite);
    m_thread.setPool(&snPool);

    connect(m_ui.pushButtonSetup, &QPushButton::clicked, this, &MainWindow::setup);
    connect(m_ui.pushButtonPassword, &QPushButton::clicked, this, &MainWindow::setPassword);
    connect(m_ui.lineEditInputImei, &QLineEdit::textChanged, this, &MainWindow::textEcho);
    // Made once: Enter in the input line is Start, however often the settings change.
    connect(m_ui.lineEditInputImei, &QLineEdit::returnPressed, this, &MainWindow::startWrite);
    // F1 and F2 wherever the focus is: the lines and buttons keep their key releases
    // to themselves otherwise.
    for (QWidget *child : m_ui.centralwidget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    stopAndWait();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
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

MessageSink MainWindow::sink()
{
    return messageBoxSink(this);
}

// ---- settings ------------------------------------------------------------------------------------------

void MainWindow::showSettings()
{
    const SnWriterSettings &s = snWriterSettings;
    QTextEdit *out = m_ui.textEditCfgStatus;
    out->clear();
    if (s.useUsb) {
        out->append(trMain("Port type: USB port"));
    } else {
        out->append(trMain("Port type: Serial port"));
        out->append(trMain("  Port:%1\n\tBaud rate:%2").arg(s.com, s.baud));
    }
    out->append(QString());
    out->append(trMain("Flash type:%1").arg(s.flashType));
    out->append(QString());
    switch (s.sourceType) {
    case 1:
        out->append(trMain("SN source:From excel file\n\tPath:%1\n\tMax limited number:%2")
                        .arg(s.excelFile)
                        .arg(s.maxNum));
        break;
    case 2: {
        // The mainboard writer shows the date placeholders as they are filled in today.
        const QDate today = QDate::currentDate();
        out->append(trMain("SN source:Custom"));
        out->append(trMain("  Initial number:%1\n  Mask:%2\n  Max limited number:%3")
                        .arg(withDate(m_edition, s.initNum, today), withDate(m_edition, s.maskNum, today))
                        .arg(s.maxNum));
        break;
    }
    default:
        out->append(trMain("SN source:Manual input"));
        break;
    }
    out->append(QString());
    out->append(s.isGet ? trMain("Check the former worksite flag: Yes\n\tSite flag:%1")
                              .arg(imeiwriter::worksiteName(s.preBitFlag))
                        : trMain("Check the former worksite flag: No"));
    out->append(s.isSet ? trMain("Set this worksite flag: Yes\n\tSite flag:%1")
                              .arg(imeiwriter::worksiteName(s.setBitFlag))
                        : trMain("Set this worksite flag: No"));
    if (s.isFun) {
        bool ok = false;
        int mode = s.setModeFlag.toInt(&ok, 10);
        if (!ok)
            mode = -1;
        switch (mode) {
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
    } else {
        out->append(trMain("Set power on mode: No"));
    }
    m_ui.lineEditInputImei->setFocus();
}

void MainWindow::applyInputLength()
{
    // Without a length in force the lines take any length (runs are refused then).
    const int length = snLength > 0 ? snLength : 32767;
    for (QLineEdit *line : {m_ui.lineEditInputImei, m_ui.lineEditWriteImei, m_ui.lineEditReadImei})
        line->setMaxLength(length);
}

void MainWindow::applySettings()
{
    const SnWriterSettings &s = snWriterSettings;
    m_thread.init(s);
    loadRamrunImage();
    const bool manual = s.sourceType == 0;
    m_ui.lineEditInputImei->setEnabled(manual);
    if (manual)
        m_ui.lineEditInputImei->setFocus();
    // Say at once what keeps runs from starting.
    const QString refusal = runRefusal();
    if (!refusal.isEmpty())
        redLine(refusal);
}

bool MainWindow::loadRamrunImage()
{
    const SnWriterSettings &s = snWriterSettings;
    m_loadedProgrammer.clear();
    m_programmerFault.clear();
    m_thread.setStartupImage(LodImage());
    // Without a usable flash type there is no programmer to load (runRefusal says so).
    if (!writerRunRefusal(m_edition, s).isEmpty())
        return false;
    const QString programmer = s.useUsb ? s.usbRamrunFile : s.hstRamrunFile;
    LodImage image;
    if (image.loadRamrun(programmer) != 1) {
        m_programmerFault = trMain("The programmer file %1 could not be loaded: %2").arg(programmer, image.lastError());
        return false;
    }
    if (!image.makeFactorySections(s.factAddr, s.factSize, kFactoryCopies)) {
        m_programmerFault = trMain("The factory sectors of the flash type %1 do not fit the programmer image!")
                                .arg(s.flashType);
        return false;
    }
    m_thread.setStartupImage(image);
    m_loadedProgrammer = programmer;
    return true;
}

QString MainWindow::runRefusal() const
{
    const SnWriterSettings &s = snWriterSettings;
    const QString refusal = writerRunRefusal(m_edition, s);
    if (!refusal.isEmpty())
        return refusal;
    if (s.snLen != snLength)
        return m_edition.settingsLengthRange().arg(snLength).arg(m_edition.minLength).arg(m_edition.maxLength);
    // Without the history no number can be told apart from one written before.
    if (!m_historyRead)
        return m_edition.historyReadFailed();
    if (!m_programmerFault.isEmpty())
        return m_programmerFault;
    const QString programmer = s.useUsb ? s.usbRamrunFile : s.hstRamrunFile;
    if (m_loadedProgrammer.isEmpty() || m_loadedProgrammer != programmer)
        return trMain("The programmer file %1 has not been loaded!").arg(programmer);
    return QString();
}

bool MainWindow::loadSnSource()
{
    const SnSourceResult result =
        snwriter::loadSnSource(m_edition, snWriterSettings, snLength, snPool, sink());
    if (result.ok)
        m_ui.lineEditInputImei->clear();
    return result.ok;
}

void MainWindow::saveParamsFile()
{
    saveSnWriterSettings(m_edition, m_settingsState, snWriterSettings, sink());
}

// ---- setup and password -------------------------------------------------------------------------------

void MainWindow::setButtonsEnabled(bool enabled)
{
    for (QPushButton *b : {m_ui.pushButtonSetup, m_ui.pushButtonStart, m_ui.pushButtonStop, m_ui.pushButtonPassword})
        b->setEnabled(enabled);
}

void MainWindow::setup()
{
    // The thread switches Setup off while it runs; a click queued before that changes nothing.
    if (m_thread.runActive())
        return;
    setButtonsEnabled(false);
    m_ui.textEditStatus->clear();
    QImeiSetupDialog dialog(std::make_unique<SnSetupEdition>(m_edition, snWriterSettings, snLength), this,
                            m_programDir);
    if (runDialog(dialog) == QDialog::Accepted) {
        m_ui.graphicsViewStatus->setWriteStatus(4);
        saveParamsFile();
        showSettings();
        loadSnSource();
        applySettings();
        m_ui.graphicsViewStatus->setWriteStatus(0);
        m_ui.lineEditInputImei->clear();
    }
    applyInputLength();
    setButtonsEnabled(true);
}

void MainWindow::setPassword()
{
    QPasswordDlg dialog(this, snWriterSettings.password, true);
    if (runDialog(dialog) == QDialog::Accepted) {
        snWriterSettings.password = dialog.passwordText();
        saveParamsFile();
    }
}

// ---- the typed number ---------------------------------------------------------------------------------

void MainWindow::textEcho(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text) {
        if (isSnChar(c))
            kept.append(c);
    }
    if (kept.size() != text.size())
        m_ui.lineEditInputImei->setText(kept);
}

void MainWindow::redLine(const QString &text)
{
    QTextEdit *status = m_ui.textEditStatus;
    status->setTextColor(kRed);
    status->append(text);
    status->setTextColor(kWhite);
}

void MainWindow::startWrite()
{
    // During a run the line belongs to it; Start is off then.
    if (m_thread.runActive() || !m_ui.pushButtonStart->isEnabled())
        return;
    const QString refusal = runRefusal();
    if (!refusal.isEmpty()) {
        m_ui.textEditStatus->clear();
        redLine(refusal);
        return;
    }
    m_thread.startWriteIMEI();
}

// ---- help, window events -------------------------------------------------------------------------------

void MainWindow::showManual()
{
    const char *manual = chineseUiLoaded ? m_edition.manualCn : m_edition.manualEn;
    openManual(this, QString::fromLatin1(manual).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

void MainWindow::about()
{
    showMessage(this, MessageIcon::Information, m_edition.aboutTitle(), m_edition.aboutText());
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    if (isFullScreen())
        showMaximized();
    else
        showFullScreen();
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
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

void MainWindow::stopAndWait()
{
    m_thread.stopWriteIMEI();
    // Every wait of the run ends at a stop; what it wrote is in the history already.
    while (!m_thread.wait(100)) {
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    stopAndWait();
    event->accept();
}

} // namespace snwriter
