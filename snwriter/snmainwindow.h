#pragma once

#include "snwriter/snedition.h"
#include "snwriter/snmainwindowform.h"
#include "snwriter/snwriterthread.h"
#include "writer/writerwindow.h"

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
class MainWindow : public WriterWindow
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

    // The settings summary; focuses the input line.
    void showSettings() override;
    // Fills the pool from the source of the settings, showing the source's boxes;
    // empties the input line unless the source failed.
    bool loadSnSource();

    bool saveParamsFile() override;
    // Start, or Enter in the input line: one run, unless a reason refuses it.
    void startWrite() override;
    void showManual() override;
    void about() override;

public slots:
    void textEcho(const QString &text);

protected:
    SnWriterSettings &settings() const override;
    QString settingsRefusal() const override;
    // The settings hold no usable length, or the history could not be read.
    QString numbersRefusal() const override;
    void enableInput(bool manual) override;
    std::unique_ptr<WriterSetupEdition> newSetupEdition() override;
    bool loadSource() override { return loadSnSource(); }
    // Empties the input line after an accepted setup; the lines take the length in force.
    void setupClosed(bool accepted) override;

private:
    void applyInputLength();

    const SnEdition &m_edition;
    Ui_MainWindow m_ui;
    // Declared last: stopped and waited for before anything else goes.
    QWIMEIThread m_thread;
};

} // namespace snwriter
