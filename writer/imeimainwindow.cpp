#include "writer/imeimainwindow.h"

#include "dialogs/appstartup.h"
#include "dialogs/dialogrunner.h"
#include "dialogs/messagebox.h"
#include "dialogs/qpassworddlg.h"
#include "dialogs/toolresources.h"
#include "dlconfig/flashlist.h"
#include "link/lodimage.h"
#include "writer/imeicodec.h"
#include "writer/imeisetupedition.h"
#include "writer/imeisource.h"
#include "writer/imeiwritersettings.h"
#include "writer/qcolorgraphicsview.h"
#include "writer/qimeisetupdialog.h"
#include "writer/writerflashtype.h"
#include "writer/writersettingsfile.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace imeiwriter {

namespace {

QString trMain(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

const QColor kRed(255, 0, 0);
const QColor kWhite(255, 255, 255);

// Factory sectors of the start-up image: the sector and its backup copy.
constexpr int kFactoryCopies = 2;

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

MainWindow::MainWindow(const QString &programDir, QWidget *parent)
    : QMainWindow(parent),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir)
{
    initToolResources();
    m_ui.setupUi(this);
    setWindowTitle(trMain("Tarvix write IMEI tool version 9.00.02"));
    resetStatusPicture();

    // The window is the one reader of the lists and of the settings of this process.
    imeiWriterSettings = ImeiWriterSettings();
    flashList.clear();
    readFlashList(m_programDir, sink(), FlashListFields::forWriters());
    m_settingsState = loadImeiWriterSettings(m_programDir, imeiWriterSettings, sink());
    m_history = newImeiHistory(m_programDir);
    QList<UserMessage> messages;
    m_history->load(&messages);
    sendMessages(sink(), messages);
    loadImeiSource();

    showSettings();
    selectWriterFlashType(imeiWriterSettings.flashType, imeiWriterSettings, sink());

    // Start goes through the window, which refuses a run it cannot make; the thread
    // only switches the button on and off.
    m_thread.setup(nullptr, m_ui.pushButtonStop, m_ui.pushButtonSetup, m_ui.inputLines(), m_ui.writtenLines(),
                   m_ui.readLines(), m_ui.graphicsViewStatus, m_ui.textEditStatus);
    connect(&m_thread, &QWIMEIThread::setStartBtnStatus, m_ui.pushButtonStart, &QWidget::setEnabled);
    connect(&m_thread, &QWIMEIThread::setSBtnEnabled, m_ui.pushButtonStart, &QWidget::setEnabled);
    connect(m_ui.pushButtonStart, &QPushButton::clicked, this, &MainWindow::startWrite);
    m_thread.setImeiStore(&imeiPool, m_history.get());

    connect(m_ui.pushButtonSetup, &QPushButton::clicked, this, &MainWindow::setup);
    connect(m_ui.pushButtonPassword, &QPushButton::clicked, this, &MainWindow::setPassword);
    connect(m_ui.lineEditInputImei1, &QLineEdit::textChanged, this, &MainWindow::textEcho1);
    connect(m_ui.lineEditInputImei2, &QLineEdit::textChanged, this, &MainWindow::textEcho2);
    connect(m_ui.lineEditInputImei3, &QLineEdit::textChanged, this, &MainWindow::textEcho3);
    connect(m_ui.lineEditInputImei4, &QLineEdit::textChanged, this, &MainWindow::textEcho4);
    // Made once: Enter in a line is handled by the slot of that line for the NUMBER in
    // force when it is pressed, so a new NUMBER needs no new connections.
    const std::array<QLineEdit *, 4> inputs = m_ui.inputLines();
    for (int i = 0; i < 4; ++i)
        connect(inputs[i], &QLineEdit::returnPressed, this, [this, i] { enterPressed(i + 1); });
    // F1 and F2 wherever the focus is: the lines and buttons keep their key releases
    // to themselves otherwise.
    for (QWidget *child : m_ui.centralwidget->findChildren<QWidget *>())
        child->installEventFilter(this);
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

MainWindow::~MainWindow()
{
    stopAndWait();
}

MessageSink MainWindow::sink()
{
    return messageBoxSink(this);
}

void MainWindow::resetStatusPicture()
{
    m_ui.graphicsViewStatus->setWriteStatus(0);
}

// ---- settings ------------------------------------------------------------------------------------------

void MainWindow::showSettings()
{
    ImeiWriterSettings &s = imeiWriterSettings;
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
    case 2:
        out->append(trMain("SN source:Custom"));
        out->append(trMain("\tInitial number:%1\n\tMask:%2\n\tMax limited number:%3")
                        .arg(s.activeInitNum, s.activeMaskNum)
                        .arg(s.maxNum));
        if (s.imeiNum == 1)
            out->append(trMain("\tThe other IMEIs : None"));
        else if (s.nextImei)
            out->append(trMain("\tThe other IMEIs : Add 1 by the order"));
        else
            out->append(trMain("\tThe other IMEIs : Equal to the first"));
        break;
    default:
        out->append(s.validate ? trMain("SN source: Manual input\n\tValidate the inputed IMEI: Yes")
                               : trMain("SN source: Manual input\n\tValidate the inputed IMEI: No"));
        break;
    }
    out->append(QString());
    out->append(s.isGet ? trMain("Check the former worksite flag: Yes\n\tSite flag:%1").arg(worksiteName(s.preBitFlag))
                        : trMain("Check the former worksite flag: No"));
    out->append(s.isSet ? trMain("Set this worksite flag: Yes\n\tSite flag:%1").arg(worksiteName(s.setBitFlag))
                        : trMain("Set this worksite flag: No"));
    if (s.isFun) {
        bool ok = false;
        int mode = s.setModeFlag.toInt(&ok, 10);
        if (!ok)
            mode = 0;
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

    // The IMEI columns: as many as NUMBER (read as 1 when it is not 1..4).
    if (s.imeiNum < 1 || s.imeiNum > 4)
        s.imeiNum = 1;
    const std::array<QLabel *, 4> heads = m_ui.heads();
    const std::array<QLineEdit *, 4> inputs = m_ui.inputLines();
    const std::array<QLineEdit *, 4> written = m_ui.writtenLines();
    const std::array<QLineEdit *, 4> read = m_ui.readLines();
    for (int i = 0; i < 4; ++i) {
        const bool shown = i < s.imeiNum;
        for (QWidget *w : std::initializer_list<QWidget *>{heads[i], inputs[i], written[i], read[i]})
            w->setVisible(shown);
    }
    m_ui.lineEditInputImei1->setFocus();
}

void MainWindow::applySettings()
{
    const ImeiWriterSettings &s = imeiWriterSettings;
    m_thread.init(s);
    loadRamrunImage();
    const bool manual = s.sourceType == 0;
    for (QLineEdit *in : m_ui.inputLines())
        in->setEnabled(manual);
    if (manual)
        m_ui.lineEditInputImei1->setFocus();
    // Say at once what keeps runs from starting.
    const QString refusal = runRefusal();
    if (!refusal.isEmpty())
        redLine(refusal);
}

bool MainWindow::loadRamrunImage()
{
    const ImeiWriterSettings &s = imeiWriterSettings;
    m_loadedProgrammer.clear();
    m_programmerFault.clear();
    m_thread.setStartupImage(LodImage());
    // Without a usable flash type there is no programmer to load (runRefusal says so).
    if (!writerRunRefusal(s).isEmpty())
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
    const ImeiWriterSettings &s = imeiWriterSettings;
    const QString refusal = writerRunRefusal(s);
    if (!refusal.isEmpty())
        return refusal;
    // Without the history no IMEI can be told apart from one written before.
    if (m_history->unreadable())
        return m_history->texts().readFailed;
    if (!m_programmerFault.isEmpty())
        return m_programmerFault;
    const QString programmer = s.useUsb ? s.usbRamrunFile : s.hstRamrunFile;
    if (m_loadedProgrammer.isEmpty() || m_loadedProgrammer != programmer)
        return trMain("The programmer file %1 has not been loaded!").arg(programmer);
    return QString();
}

bool MainWindow::loadImeiSource()
{
    QList<UserMessage> messages;
    const bool ok = ::loadImeiSource(imeiWriterSettings, *m_history, imeiPool, &messages);
    sendMessages(sink(), messages);
    if (ok) {
        for (QLineEdit *in : m_ui.inputLines())
            in->clear();
    }
    return ok;
}

void MainWindow::saveParamsFile()
{
    saveImeiWriterSettings(m_settingsState, imeiWriterSettings, sink());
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
    QImeiSetupDialog dialog(std::make_unique<ImeiSetupEdition>(imeiWriterSettings), this, m_programDir);
    if (runDialog(dialog) == QDialog::Accepted) {
        m_ui.graphicsViewStatus->setWriteStatus(4);
        saveParamsFile();
        showSettings();
        loadImeiSource();
        applySettings();
        m_ui.graphicsViewStatus->setWriteStatus(0);
    }
    setButtonsEnabled(true);
}

void MainWindow::setPassword()
{
    QPasswordDlg dialog(this, imeiWriterSettings.password, true);
    if (runDialog(dialog) == QDialog::Accepted) {
        imeiWriterSettings.password = dialog.passwordText();
        saveParamsFile();
    }
}

// ---- typed IMEIs --------------------------------------------------------------------------------------

void MainWindow::textEcho(int line, const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    if (digits.size() != text.size())
        m_ui.inputLines()[line - 1]->setText(digits);
}

void MainWindow::textEcho1(const QString &text)
{
    textEcho(1, text);
}

void MainWindow::textEcho2(const QString &text)
{
    textEcho(2, text);
}

void MainWindow::textEcho3(const QString &text)
{
    textEcho(3, text);
}

void MainWindow::textEcho4(const QString &text)
{
    textEcho(4, text);
}

void MainWindow::redLine(const QString &text)
{
    QTextEdit *status = m_ui.textEditStatus;
    status->setTextColor(kRed);
    status->append(text);
    status->setTextColor(kWhite);
}

bool MainWindow::refuseRun()
{
    const QString refusal = runRefusal();
    if (refusal.isEmpty())
        return false;
    m_ui.textEditStatus->clear();
    redLine(refusal);
    return true;
}

void MainWindow::startWrite()
{
    if (m_thread.runActive())
        return;
    if (refuseRun())
        return;
    m_thread.startWriteIMEI();
}

void MainWindow::enterPressed(int line)
{
    const int n = imeiWriterSettings.imeiNum;
    // Lines above NUMBER are hidden; Enter there means nothing.
    if (n < 1 || n > 4 || line > n)
        return;
    switch (n * 10 + line) {
    case 11:
        return slotEnter1_1();
    case 21:
        return slotEnter2_1();
    case 22:
        return slotEnter2_2();
    case 31:
        return slotEnter3_1();
    case 32:
        return slotEnter3_2();
    case 33:
        return slotEnter3_3();
    case 41:
        return slotEnter4_1();
    case 42:
        return slotEnter4_2();
    case 43:
        return slotEnter4_3();
    case 44:
        return slotEnter4_4();
    }
}

void MainWindow::enterLine(int k, int n)
{
    // During a run the lines belong to it.
    if (m_thread.runActive())
        return;
    if (refuseRun())
        return;
    m_ui.textEditStatus->clear();
    const std::array<QLineEdit *, 4> inputs = m_ui.inputLines();
    const QString imei = inputs[k - 1]->text();
    bool passes = checkImei(imei, imeiWriterSettings) && !m_history->contains(imei);
    for (int i = 0; passes && i < k - 1; ++i)
        passes = inputs[i]->text() != imei;
    if (!passes) {
        redLine(trMain("Invalid IMEI or has repeated with prev IMEI"));
        inputs[k - 1]->setFocus();
        inputs[k - 1]->selectAll();
        return;
    }
    if (k < n)
        inputs[k]->setFocus();
    else
        startWrite();
}

void MainWindow::slotEnter1_1()
{
    enterLine(1, 1);
}

void MainWindow::slotEnter2_1()
{
    enterLine(1, 2);
}

void MainWindow::slotEnter2_2()
{
    enterLine(2, 2);
}

void MainWindow::slotEnter3_1()
{
    enterLine(1, 3);
}

void MainWindow::slotEnter3_2()
{
    enterLine(2, 3);
}

void MainWindow::slotEnter3_3()
{
    enterLine(3, 3);
}

void MainWindow::slotEnter4_1()
{
    enterLine(1, 4);
}

void MainWindow::slotEnter4_2()
{
    enterLine(2, 4);
}

void MainWindow::slotEnter4_3()
{
    enterLine(3, 4);
}

void MainWindow::slotEnter4_4()
{
    enterLine(4, 4);
}

// ---- help, window events -------------------------------------------------------------------------------

void MainWindow::showManual()
{
    openManual(this, chineseUiLoaded ? QStringLiteral("doc/write_imei_tool_manual_cn.pdf")
                                     : QStringLiteral("doc/write_imei_tool_manual_en.pdf"));
}

void MainWindow::about()
{
    showMessage(this, MessageIcon::Information, trMain("About"), trMain("Tarvix write IMEI tool version 9.00.02"));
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

} // namespace imeiwriter
