#include "writer/imeimainwindow.h"

#include "dialogs/appstartup.h"
#include "dialogs/messagebox.h"
#include "dialogs/waitcursor.h"
#include "dlconfig/flashlist.h"
#include "writer/imeisetupedition.h"
#include "writer/imeisource.h"
#include "writer/imeiwritersettings.h"
#include "writer/qcolorgraphicsview.h"
#include "writer/writerflashtype.h"
#include "writer/writerpayload.h"
#include "writer/writersettingsfile.h"

#include <QCoreApplication>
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

// Factory sectors of the start-up image: the sector and its backup copy.
constexpr int kFactoryCopies = 2;

} // namespace

MainWindow::MainWindow(const QString &folder, QWidget *parent)
    : WriterWindow(m_ui, m_thread, kFactoryCopies, folder, parent)
{
    m_ui.setupUi(this);
    setWindowTitle(trMain("Tarvix write IMEI tool version 9.00.02"));
    resetStatusPicture();

    // The window is the one reader of the lists and of the settings of this process.
    imeiWriterSettings = ImeiWriterSettings();
    flashList.clear();
    readFlashList(programDir(), sink(), FlashListFields::forWriters());
    m_settingsState = loadImeiWriterSettings(programDir(), imeiWriterSettings, sink());
    m_history = newImeiHistory(programDir());
    QList<UserMessage> messages;
    m_history->load(&messages);
    sendMessages(sink(), messages);
    loadImeiSource();

    showSettings();
    selectWriterFlashType(imeiWriterSettings.flashType, imeiWriterSettings, sink());

    m_thread.setup(nullptr, m_ui.pushButtonStop, m_ui.pushButtonSetup, m_ui.inputLines(), m_ui.writtenLines(),
                   m_ui.readLines(), m_ui.graphicsViewStatus, m_ui.textEditStatus);
    connectCommon();
    m_thread.setImeiStore(&imeiPool, m_history.get());

    connect(m_ui.lineEditInputImei1, &QLineEdit::textChanged, this, &MainWindow::textEcho1);
    connect(m_ui.lineEditInputImei2, &QLineEdit::textChanged, this, &MainWindow::textEcho2);
    connect(m_ui.lineEditInputImei3, &QLineEdit::textChanged, this, &MainWindow::textEcho3);
    connect(m_ui.lineEditInputImei4, &QLineEdit::textChanged, this, &MainWindow::textEcho4);
    // Made once: Enter in a line is handled by the slot of that line for the NUMBER in
    // force when it is pressed, so a new NUMBER needs no new connections.
    const std::array<QLineEdit *, 4> inputs = m_ui.inputLines();
    for (int i = 0; i < 4; ++i)
        connect(inputs[i], &QLineEdit::returnPressed, this, [this, i] { enterPressed(i + 1); });
}

MainWindow::~MainWindow()
{
    stopAndWait();
}

// ---- settings ------------------------------------------------------------------------------------------

void MainWindow::showSettings()
{
    ImeiWriterSettings &s = imeiWriterSettings;
    QTextEdit *out = m_ui.textEditCfgStatus;
    out->clear();
    appendPortLines(out);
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
    appendFlagLines(out);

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

void MainWindow::enableInput(bool manual)
{
    for (QLineEdit *in : m_ui.inputLines())
        in->setEnabled(manual);
    if (manual)
        m_ui.lineEditInputImei1->setFocus();
}

ImeiWriterSettings &MainWindow::settings() const
{
    return imeiWriterSettings;
}

QString MainWindow::settingsRefusal() const
{
    return writerRunRefusal(imeiWriterSettings);
}

QString MainWindow::numbersRefusal() const
{
    // Without the history no IMEI can be told apart from one written before, and none
    // written could be recorded.
    if (!m_history->loaded())
        return m_history->unreadable() ? m_history->texts().readFailed : m_history->texts().updateFailed;
    return QString();
}

bool MainWindow::loadImeiSource()
{
    QList<UserMessage> messages;
    // A workbook is read in a child process: the window paints meanwhile, but takes no
    // input until the read has ended.
    const bool ok = [&] {
        WaitCursor wait(this);
        return ::loadImeiSource(imeiWriterSettings, *m_history, imeiPool, &messages);
    }();
    sendMessages(sink(), messages);
    if (ok) {
        for (QLineEdit *in : m_ui.inputLines())
            in->clear();
    }
    return ok;
}

bool MainWindow::saveParamsFile()
{
    return saveImeiWriterSettings(m_settingsState, imeiWriterSettings, sink());
}

std::unique_ptr<WriterSetupEdition> MainWindow::newSetupEdition()
{
    return std::make_unique<ImeiSetupEdition>(imeiWriterSettings);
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
    QStringList texts;
    for (int i = 0; i < k; ++i)
        texts.append(inputs[i]->text());
    // An IMEI of a typed write that failed this session is let through: the run decides
    // by the handset whether it is its retry.
    const QString why = imeiInputRefusal(
        texts, k - 1, imeiWriterSettings,
        m_thread.typedWrittenBefore([this](const QString &imei) { return m_history->contains(imei); }));
    if (!why.isEmpty()) {
        redLine(trMain("Invalid IMEI or has repeated with prev IMEI"));
        redLine(why);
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

// ---- help ----------------------------------------------------------------------------------------------

void MainWindow::showManual()
{
    openManual(this, chineseUiLoaded ? QStringLiteral("doc/write_imei_tool_manual_cn.pdf")
                                     : QStringLiteral("doc/write_imei_tool_manual_en.pdf"));
}

void MainWindow::about()
{
    showMessage(this, MessageIcon::Information, trMain("About"), trMain("Tarvix write IMEI tool version 9.00.02"));
}

} // namespace imeiwriter
