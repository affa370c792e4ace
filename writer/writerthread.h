#pragma once

#include "link/fastpf_top.h"
#include "link/fastpf_usb.h"
#include "link/linkvariant.h"
#include "link/lodimage.h"
#include "writer/imeiwritersettings.h"
#include "writer/writerpayload.h"

#include <QColor>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>

class QAbstractButton;
class QTextEdit;

// The status lines a writer's runs show that name what it writes.
struct WriterTexts
{
    QString invalidInput;     // typed input refused
    QString writing;          // "Writing the ... to flash...(0%)"
    QString writeFailed;      // a failed write in a manual run
    QString writeError;       // a failed write in a list run
    QString writeOk;          // green
    QString readBackFailed;
    QString readBackMismatch; // the read-back differs from what was written
    QString noneLeft;         // the list is used up
};

// How a writer's runs differ, apart from the payload and the texts.
struct WriterRunForm
{
    // Copies of the factory sector read, edited and programmed: 2, the sector and its
    // backup copy; 1, the sector alone.
    int copies = 2;
    // USB manual runs: the handset is restarted into its boot ROM first (the list runs
    // always do), and the pause after the handset appeared.
    bool usbManualReset = false;
    int usbSettleMs = 1000;
    // Serial manual runs: the XCPU is locked again before the read-back.
    bool relockBeforeManualReadBack = true;
    // USB: the poll of the unplug wait.
    int usbUnplugPollMs = 200;
    // List runs: a stop once the wait for the handset began uses the entry shown up (it
    // is recorded, never offered again), whether or not it was written.
    bool stopUsesShownEntry = false;
};

// A writer's one worker thread. One start is one run: a manual run writes the texts the
// operator typed into one handset; a list run writes handset after handset, each with the
// next entry of its list, until it is stopped or the list is used up. Over the serial host
// port or over USB as the settings say.
//
// The thread never touches a widget: a start takes a snapshot of the typed texts and of the
// settings on the GUI thread, and everything the run shows goes back through signals
// (queued to the widgets). What is written and how it is recorded is the run's payload
// (writerpayload.h); a run refuses to start while writerRunRefusal names a fault of the
// settings. Each writer derives its thread with its own lines (showEntry, focusInput).
class WriterThread : public QThread
{
    Q_OBJECT

public:
    // Colours of the status lines.
    static const QColor kRed;
    static const QColor kGreen;
    static const QColor kWhite;

    WriterThread(const LinkVariant &variant, const WriterRunForm &form, QObject *parent = nullptr);
    // Stops a run and waits for the thread to end.
    ~WriterThread() override;

    // Configures both links from the settings (before any run).
    void init(const WriterSettings &settings);

    // The programmer image loaded at start-up (with its factory sections); copied for every
    // handset. Relative programmer paths of the flash list are taken from programFolder.
    void setStartupImage(const LodImage &image) { m_startupImage = image; }
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }

    // True from a start until the run has ended (the thread may still wind down).
    bool runActive() const { return m_active.load(); }
    bool stopRequested() const { return m_stop.load(); }

    Fastpf_top &uartLink() { return m_top; }
    Fastpf_usb &usbLink() { return m_usb; }

    // Whether the number is one of a typed write that failed after it was recorded, in
    // this session: typed again, it is not refused as written before before the handset
    // is there; the run lets it go ahead only on the handset it was given to (the same
    // entry, the same chip UID), without a second history line. Any thread.
    bool typedRetryPending(const QString &number) const;
    // The test of typed numbers for "written before": in the history (inHistory) and not
    // a number of a typed write that failed this session (typedRetryPending).
    std::function<bool(const QString &number)> typedWrittenBefore(std::function<bool(const QString &)> inHistory) const;

signals:
    void setStartBtnStatus(bool on);
    void setStopBtnStatus(bool on);
    void setWriteStatus(int state);
    void addStatusText(const QString &text);
    void clearStatusText();
    void setStatusTextColor(const QColor &color);
    void setSBtnEnabled(bool on);
    void setEBtnEnabled(bool on);
    void setCBtnEnabled(bool on);
    // The typed text of input line `line` was refused: the window selects it.
    void selectInput(int line);
    // The last status line's "(n%)" tail is now this percentage.
    void progressChanged(int percent);

public slots:
    // Ends the run at its next stop test; the current link wait fails at once (a factory
    // write under way is finished first). Never waits for the link: over USB a transfer
    // under way ends by itself, and the run then closes the device and ends. The status
    // picture shows the stop at once, unless the factory write is still being finished.
    void stopWriteIMEI();
    // GUI thread: the last status line shows the percentage in place of its "(n%)".
    void setWriteProgress(int percent);
    void setReadProgress(int percent);

protected:
    enum class Lines { Next, Written, Read };
    // The texts of the entry's input, written or read-back lines (run's thread).
    virtual void showEntry(Lines lines, const QStringList &texts) = 0;
    virtual void focusInput(int line) = 0;

    // Connects the buttons, the status picture and the status text. GUI thread.
    void setupCommon(QAbstractButton *start, QAbstractButton *stop, QAbstractButton *setupButton,
                     QObject *picture, QTextEdit *statusText);

    // Starts a run with the typed texts (manual runs), a snapshot of the settings, the
    // payload and the texts. Ignored while a run is active; while the last run only winds
    // down, waits for it first. False when no run started. A run with a refusal (why the
    // settings allow no run) shows it and touches no handset.
    bool startRun(const QStringList &typed, const WriterSettings &settings, WriterPayload payload,
                  const WriterTexts &texts, const QString &refusal);

    void run() override;

private:
    enum class Outcome { Done, Failed, Stopped };

    Outcome uartHandset(bool list);
    Outcome usbHandset(bool list);
    // A list run's cycles around the handset steps of one link.
    void runList(bool usb);
    enum class Take { Entry, Skip, End };
    Take takeListEntry();
    // Uses the entry shown for good (list runs that count a stopped handset's entry).
    void useShownEntry();
    // The handset steps shared by both links, from the programmer to the write. The entry,
    // typed or listed, is recorded right before the first byte of it goes out (a typed
    // retry of a failed write on the same handset is recorded already); a list entry that
    // another program recorded meanwhile is passed over for the next one. Returns Done
    // once the entry is recorded and written.
    template <typename Link>
    Outcome programHandset(Link &link, bool usb, bool list);
    template <typename Link>
    Outcome readBackAndVerify(Link &link);
    // Manual runs, once the handset's UID was read (or not): a typed entry that holds a
    // number of a failed typed write goes ahead only as its retry on the same handset.
    Outcome matchTypedRetry(std::optional<int> uid);
    // Manual runs, at the section gate: the typed entry's claim. Recorded (a retry is let
    // through as recorded: its numbers are in the history already), taken elsewhere (the
    // number the history holds) or failed (the line that says why). Nothing may be sent
    // unless it is recorded.
    WriterPayload::Commit claimTyped();
    // The end of a manual run whose typed entry the section gate did not record: refused
    // like any number of the history, or failed with the claim's line.
    Outcome typedNotRecorded(const WriterPayload::Commit &claim);
    // A refused typed entry at the handset: the refusal's two lines, the place selected.
    Outcome refuseTyped(int place, const QString &why);
    // After a manual run: a typed entry recorded but not written to the end is kept for
    // its retry; one written to the end (a retry too) is done with, even when a stop
    // ended the run before the unplug.
    void settleTyped(Outcome outcome);
    template <typename Link>
    Outcome flashTypeTest(Link &link);

    bool stopped() const { return m_stop.load(); }
    void line(const QString &text);
    void colouredLine(const QColor &color, const QString &text);
    // The failure ending's first part: red line (when given), state -1, 2000 ms (a stop
    // cuts it short). The lines stay up until the next handset is there. For what the
    // run found wrong (a check of the handset's data, the history, a refusal): shown
    // whether or not a stop came meanwhile.
    Outcome fail(const QString &text);
    Outcome fail(const QStringList &lines);
    // A link step that failed (the handset did not answer as it should). A stop aborts
    // the link, and so fails the step under way: a step the stop cut is the stop's, and the
    // run ends as a stop does, without a line that blames the handset. A step that failed
    // by itself (also while a stop waited for the factory write to end) is as fail().
    Outcome stepFailed(const QString &text);
    Outcome stepFailed(const QStringList &lines);
    // The run's link was cut by a stop since the run started.
    bool stopCutTheLink() const;
    // The link of the run (or of the last one): USB or the serial host port.
    FastpfCommon &runLink();
    const FastpfCommon &runLink() const;
    // A fixed pause of the run; a stop ends it at once. False when it was cut.
    bool pause(int ms);
    // Lets go of the serial port, then (pauseAfter) pauses before it may be opened again.
    void closeSerialPort(bool pauseAfter);
    // What a run shows when it ends by a stop, whatever happened before: state 0, the
    // status text without the lines of the wait under way, a failure's red lines kept,
    // or the success line of a handset written (with its written and read-back lines).
    void showStopEnding();
    // A stop ending keeps the written and read-back lines: the handset was written and
    // nothing failed after it.
    bool keepsWrittenLines() const;
    // Ends a manual run; the input lines keep the typed texts unless they were written.
    void endManualRun(bool usb, bool written);
    void endListRun(bool usb);
    void nextCycle(bool usb);
    void emitLines(const QStringList &written, const QStringList &read, const QStringList &next);
    // Clears the status text, unless the last handset failed: its lines stay up until the
    // next handset is there (handsetArrived).
    void clearForNextHandset();
    void handsetArrived();
    void showProgress(int percent);
    QString programmerPath(const QString &path) const;

    const WriterRunForm m_form;
    Fastpf_top m_top;
    Fastpf_usb m_usb;
    LodImage m_startupImage;
    QString m_programFolder;

    // The run's snapshot (written before the thread starts, read only by it).
    WriterSettings m_settings;
    WriterTexts m_texts;
    QString m_refusal;
    QStringList m_typed;
    QStringList m_entry;
    WriterPayload m_payload;
    int m_lineCount = 1;

    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_usbRun{false};
    // The run's link's abort cuts when the run started (GUI thread, before the thread starts).
    unsigned m_cutsAtStart = 0;
    // Run's thread only: the last handset failed (its lines stay up); a write-ahead record
    // failed (the list run ends); the entry shown is recorded; a handset wait began for it;
    // the entry was programmed into this handset to the end.
    bool m_keepLines = false;
    QStringList m_failLines;
    bool m_listEnds = false;
    bool m_committed = false;
    bool m_waitBegan = false;
    bool m_written = false;

    // A manual run's typed entry at its handset (run's thread only).
    struct TypedRun
    {
        // The handset's UID; none when it could not be read.
        std::optional<int> uid;
        // The entry goes ahead as the retry of a failed write on this handset.
        bool retry = false;
        // What the section gate's claim gave, once it was made.
        std::optional<WriterPayload::Commit> claim;
        // The input line selected at the end (-1: none).
        int selectAtEnd = -1;
    };
    TypedRun m_typedRun;

    // Typed entries whose write failed after they were recorded, with the UID of their
    // handset (none when it could not be read).
    struct FailedTyped
    {
        QStringList entry;
        std::optional<int> uid;
    };
    mutable QMutex m_failedLock;
    QList<FailedTyped> m_failedTyped;

    QPointer<QTextEdit> m_statusText;
};
