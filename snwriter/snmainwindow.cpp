#include "snwriter/snmainwindow.h"

#include "dialogs/appstartup.h"
#include "dialogs/messagebox.h"
#include "dialogs/waitcursor.h"
#include "dlconfig/flashlist.h"
#include "snwriter/sncodec.h"
#include "snwriter/snsetupedition.h"
#include "snwriter/snsource.h"
#include "snwriter/snwritersettings.h"
#include "writer/qcolorgraphicsview.h"

#include <QCoreApplication>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace snwriter {

namespace {

QString trMain(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// The serial-number writers program the factory sector alone, without a backup copy.
constexpr int kFactoryCopies = 1;

} // namespace

MainWindow::MainWindow(const SnEdition &edition, const QString &folder, QWidget *parent)
    : WriterWindow(m_ui, m_thread, kFactoryCopies, folder, parent),
      m_edition(edition),
      m_thread(edition)
{
    m_ui.setupUi(this, m_edition);
    resetStatusPicture();

    // The window is the one reader of the lists and of the settings of this process.
    snWriterSettings = SnWriterSettings();
    snLength = 0;
    flashList.clear();
    readFlashList(programDir(), sink(), FlashListFields::forWriters());
    m_settingsState = loadSnWriterSettings(m_edition, programDir(), snWriterSettings, sink());
    loadSnHistory(m_edition, programDir(), snPool, sink());
    loadSnSource();
    showSettings();
    applyInputLength();
    selectWriterFlashType(m_edition, snWriterSettings.flashType, snWriterSettings, sink());

    m_thread.setup(nullptr, m_ui.pushButtonStop, m_ui.pushButtonSetup, m_ui.lineEditInputImei,
                   m_ui.lineEditWriteImei, m_ui.lineEditReadImei, m_ui.graphicsViewStatus, m_ui.textEditStatus);
    connectCommon();
    m_thread.setPool(&snPool);

    connect(m_ui.lineEditInputImei, &QLineEdit::textChanged, this, &MainWindow::textEcho);
    // Made once: Enter in the input line is Start, however often the settings change.
    connect(m_ui.lineEditInputImei, &QLineEdit::returnPressed, this, &MainWindow::startWrite);
}

MainWindow::~MainWindow()
{
    stopAndWait();
}

// ---- settings ------------------------------------------------------------------------------------------

void MainWindow::showSettings()
{
    const SnWriterSettings &s = snWriterSettings;
    QTextEdit *out = m_ui.textEditCfgStatus;
    out->clear();
    appendPortLines(out);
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
    appendFlagLines(out);
    m_ui.lineEditInputImei->setFocus();
}

void MainWindow::applyInputLength()
{
    // Without a length in force the lines take any length (runs are refused then).
    const int length = snLength > 0 ? snLength : 32767;
    for (QLineEdit *line : {m_ui.lineEditInputImei, m_ui.lineEditWriteImei, m_ui.lineEditReadImei})
        line->setMaxLength(length);
}

void MainWindow::enableInput(bool manual)
{
    m_ui.lineEditInputImei->setEnabled(manual);
    if (manual)
        m_ui.lineEditInputImei->setFocus();
}

SnWriterSettings &MainWindow::settings() const
{
    return snWriterSettings;
}

QString MainWindow::settingsRefusal() const
{
    return writerRunRefusal(m_edition, snWriterSettings);
}

QString MainWindow::numbersRefusal() const
{
    if (snWriterSettings.snLen != snLength)
        return m_edition.settingsLengthRange().arg(snLength).arg(m_edition.minLength).arg(m_edition.maxLength);
    // Without the history no number can be told apart from one written before.
    const std::shared_ptr<NumberHistory> history = snPool.history();
    if (!history || !history->loaded())
        return history && !history->unreadable() ? m_edition.historyUpdateFailed() : m_edition.historyReadFailed();
    return QString();
}

bool MainWindow::loadSnSource()
{
    // A workbook is read in a child process: the window paints meanwhile, but takes no
    // input until the read has ended.
    const SnSourceResult result = [this] {
        WaitCursor wait(this);
        return snwriter::loadSnSource(m_edition, snWriterSettings, snLength, snPool, sink());
    }();
    if (result.ok)
        m_ui.lineEditInputImei->clear();
    return result.ok;
}

bool MainWindow::saveParamsFile()
{
    return saveSnWriterSettings(m_edition, m_settingsState, snWriterSettings, sink());
}

std::unique_ptr<WriterSetupEdition> MainWindow::newSetupEdition()
{
    return std::make_unique<SnSetupEdition>(m_edition, snWriterSettings, snLength);
}

void MainWindow::setupClosed(bool accepted)
{
    if (accepted)
        m_ui.lineEditInputImei->clear();
    applyInputLength();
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

void MainWindow::startWrite()
{
    // During a run the line belongs to it; Start is off then.
    if (m_thread.runActive() || !m_ui.pushButtonStart->isEnabled())
        return;
    if (refuseRun())
        return;
    m_thread.startWriteIMEI();
}

// ---- help ----------------------------------------------------------------------------------------------

void MainWindow::showManual()
{
    const char *manual = chineseUiLoaded ? m_edition.manualCn : m_edition.manualEn;
    openManual(this, QString::fromLatin1(manual).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

void MainWindow::about()
{
    showMessage(this, MessageIcon::Information, m_edition.aboutTitle(), m_edition.aboutText());
}

} // namespace snwriter
