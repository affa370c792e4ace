#pragma once

#include "dlconfig/numberhistory.h"
#include "dlconfig/settingsfile.h"
#include "platform/messages.h"
#include "writer/imeimainwindowform.h"
#include "writer/qwimeithread.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class QColorGraphicsView;

namespace imeiwriter {

// The text of a worksite flag ("0x01" .. "0x20"); any other text is "Unknown worksite".
QString worksiteName(const QString &flag);

// The IMEI writer's one window: the IMEI lines, the status text and picture, Start and
// Stop, the settings summary with Setup and Password. The writing itself is done by the
// window's QWIMEIThread.
//
// Construction reads the flash list, cfg/zarov.cfg, the IMEI history and the IMEI
// source from the program folder, shows the settings and selects the flash type; main
// then calls applySettings, which configures the thread and loads the programmer file
// (relative to the working directory) into the image every handset starts from.
//
// No run starts, by Start or by Enter, while runRefusal() names a reason: the settings
// could not be read, the flash type has no usable geometry, the history could not be
// read, or the programmer file did not load. The reason is shown as a red status line
// instead.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // programDir: the program folder ("cfg", "tr"); empty means the folder of the
    // running program.
    explicit MainWindow(const QString &programDir = QString(), QWidget *parent = nullptr);
    ~MainWindow() override;

    Ui_MainWindow &form() { return m_ui; }
    QWIMEIThread &writerThread() { return m_thread; }
    NumberHistory &history() { return *m_history; }
    QString programDir() const { return m_programDir; }
    const SettingsFileState &settingsState() const { return m_settingsState; }

    // The status picture in its first state ("Unmount").
    void resetStatusPicture();
    // Rebuilds the settings summary and the IMEI columns (NUMBER of them).
    void showSettings();
    // Configures the thread, loads the programmer and enables the input lines for
    // manual input (the first one focused) or disables them for a list source.
    void applySettings();
    // Loads the programmer file of the port mode in force into the start-up image with
    // its two factory sections; false when it cannot (runRefusal() then says why).
    bool loadRamrunImage();
    // Fills the IMEI pool from the source of the settings, showing the source's boxes;
    // empties the input lines unless the source failed.
    bool loadImeiSource();
    // Why no run may start now, or the empty text.
    QString runRefusal() const;

public slots:
    void setup();
    void saveParamsFile();
    void setPassword();
    void textEcho1(const QString &text);
    void textEcho2(const QString &text);
    void textEcho3(const QString &text);
    void textEcho4(const QString &text);
    void slotEnter1_1();
    void slotEnter2_1();
    void slotEnter2_2();
    void slotEnter3_1();
    void slotEnter3_2();
    void slotEnter3_3();
    void slotEnter4_1();
    void slotEnter4_2();
    void slotEnter4_3();
    void slotEnter4_4();
    // Start: one run, unless a reason refuses it.
    void startWrite();
    // F1: the user manual; F2: the About box.
    void showManual();
    void about();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textEcho(int line, const QString &text);
    // Enter in input line `line` (1..4) with NUMBER in force.
    void enterPressed(int line);
    // Enter in line k of n: check it, then go on to line k+1 or start the run.
    void enterLine(int k, int n);
    // A red status line; true when a run is refused (the line says why).
    bool refuseRun();
    void redLine(const QString &text);
    void setButtonsEnabled(bool enabled);
    void stopAndWait();
    MessageSink sink();

    QString m_programDir;
    Ui_MainWindow m_ui;
    SettingsFileState m_settingsState;
    std::unique_ptr<NumberHistory> m_history;
    // The programmer file loaded for the port mode in force, or why none is.
    QString m_loadedProgrammer;
    QString m_programmerFault;
    // Declared last: stopped and waited for before the history goes.
    QWIMEIThread m_thread;
};

} // namespace imeiwriter
