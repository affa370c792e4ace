#pragma once

#include "dlconfig/settingsfile.h"
#include "platform/messages.h"
#include "snwriter/snedition.h"
#include "snwriter/snmainwindowform.h"
#include "snwriter/snwriterthread.h"

#include <QMainWindow>
#include <QString>

namespace snwriter {

// The serial-number writers' one window (mbsnwriter, psnwriter: the edition): the number
// to write, the number written and the number read back, the status text and picture,
// Start and Stop, the settings summary with Setup and Password. The writing itself is
// done by the window's QWIMEIThread.
//
// Construction reads the flash list, the edition's settings file, its history and its
// source from the program folder, shows the settings and selects the flash type; main
// then calls applySettings, which configures both links of the thread and loads the
// programmer file (relative to the working directory) into the image every handset
// starts from.
//
// No run starts, by Start or by Enter, while runRefusal() names a reason: the settings
// could not be read or hold no usable length, the flash type has no usable geometry,
// the history could not be read, or the programmer file did not load. The reason is
// shown as a red status line instead. Every number written is in the history file
// already when its handset is written; closing the window only stops the thread and
// waits for it.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // programDir: the program folder ("cfg", "tr"); empty means the folder of the
    // running program.
    explicit MainWindow(const SnEdition &edition, const QString &programDir = QString(), QWidget *parent = nullptr);
    ~MainWindow() override;

    const SnEdition &edition() const { return m_edition; }
    Ui_MainWindow &form() { return m_ui; }
    QWIMEIThread &writerThread() { return m_thread; }
    QString programDir() const { return m_programDir; }
    const SettingsFileState &settingsState() const { return m_settingsState; }

    // The settings summary; focuses the input line.
    void showSettings();
    // Configures the thread, loads the programmer and enables the input line for manual
    // input (focused) or disables it for a list source.
    void applySettings();
    // Loads the programmer file of the port mode in force into the start-up image with
    // its one factory section; false when it cannot (runRefusal() then says why).
    bool loadRamrunImage();
    // Fills the pool from the source of the settings, showing the source's boxes;
    // empties the input line unless the source failed.
    bool loadSnSource();
    // Why no run may start now, or the empty text.
    QString runRefusal() const;

public slots:
    void setup();
    void saveParamsFile();
    void setPassword();
    void textEcho(const QString &text);
    // Start, or Enter in the input line: one run, unless a reason refuses it.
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
    void applyInputLength();
    void redLine(const QString &text);
    void setButtonsEnabled(bool enabled);
    void stopAndWait();
    MessageSink sink();

    const SnEdition &m_edition;
    QString m_programDir;
    Ui_MainWindow m_ui;
    SettingsFileState m_settingsState;
    bool m_historyRead = false;
    // The programmer file loaded for the port mode in force, or why none is.
    QString m_loadedProgrammer;
    QString m_programmerFault;
    // Declared last: stopped and waited for before anything else goes.
    QWIMEIThread m_thread;
};

} // namespace snwriter
