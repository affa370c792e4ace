#pragma once

#include "dlconfig/settingsfile.h"
#include "platform/messages.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class QTextEdit;
class WriterSetupEdition;
class WriterThread;
class WriterWindowForm;
struct WriterSettings;

// The text of a worksite flag ("0x01" .. "0x20"); any other text is "Unknown worksite".
QString worksiteName(const QString &flag);

// What the writers' windows (the IMEI writer's, the serial-number writers') do alike:
// F1 opens the manual and F2 the About box wherever the focus is, a double click
// switches between full screen and maximized, closing stops the thread and waits for
// it; the settings summary's port, flash and worksite lines; the programmer file loaded
// into the start-up image; Setup and Password; the reasons that refuse a run, shown as a
// red status line.
//
// The form and the thread are the derived window's, handed over at construction before
// they are built: the derived window builds them, calls connectCommon once both are set
// up, and stops the thread (stopAndWait) in its destructor, before what the thread uses
// goes. Its hooks below say what differs.
class WriterWindow : public QMainWindow
{
    Q_OBJECT

public:
    QString programDir() const { return m_programDir; }
    const SettingsFileState &settingsState() const { return m_settingsState; }

    // The status picture in its first state ("Unmount").
    void resetStatusPicture();
    // Rebuilds the settings summary.
    virtual void showSettings() = 0;
    // Configures the thread, loads the programmer and enables the input lines for
    // manual input (the first one focused) or disables them for a list source.
    void applySettings();
    // Loads the programmer file of the port mode in force into the start-up image with
    // its factory sections; false when it cannot (runRefusal() then says why).
    bool loadRamrunImage();
    // Why no run may start now, or the empty text.
    QString runRefusal() const;

public slots:
    void setup();
    // False (reported) when the settings file could not be written.
    virtual bool saveParamsFile() = 0;
    void setPassword();
    // Start: one run, unless a reason refuses it.
    virtual void startWrite() = 0;
    // F1: the user manual; F2: the About box.
    virtual void showManual() = 0;
    virtual void about() = 0;

protected:
    // programDir: the program folder ("cfg", "tr"); empty means the folder of the
    // running program. factoryCopies: the factory sections of the start-up image.
    WriterWindow(WriterWindowForm &form, WriterThread &thread, int factoryCopies, const QString &programDir,
                 QWidget *parent);

    // The writer's settings record (one per process).
    virtual WriterSettings &settings() const = 0;
    // Why the settings allow no run (the writer's writerRunRefusal), or the empty text.
    virtual QString settingsRefusal() const = 0;
    // Why no number can be given out now (its history could not be read, ...), or the
    // empty text.
    virtual QString numbersRefusal() const = 0;
    // Enables the input lines for manual input (the first one focused) or disables them.
    virtual void enableInput(bool manual) = 0;
    // The setup dialog's edition of the writer, over the settings record.
    virtual std::unique_ptr<WriterSetupEdition> newSetupEdition() = 0;
    // Fills the pool from the source of the settings.
    virtual bool loadSource() = 0;
    // The setup dialog has closed (accepted: the settings are saved and applied); the
    // buttons come back after this.
    virtual void setupClosed(bool accepted) { (void)accepted; }

    // Start, Setup and Password, the thread's switches of Start, and F1/F2 wherever the
    // focus is. Once, when the form and the thread are set up.
    void connectCommon();
    // The summary's port and flash-type lines, and its worksite and power-on lines (the
    // mode read as factoryFlagValue reads it for the run).
    void appendPortLines(QTextEdit *out) const;
    void appendFlagLines(QTextEdit *out) const;
    // A red status line; true when a run is refused (the line says why).
    bool refuseRun();
    void redLine(const QString &text);
    void setButtonsEnabled(bool enabled);
    void stopAndWait();
    MessageSink sink();

    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    SettingsFileState m_settingsState;

private:
    WriterWindowForm &m_form;
    WriterThread &m_writer;
    int m_factoryCopies;
    QString m_programDir;
    // The programmer file loaded for the port mode in force, or why none is.
    QString m_loadedProgrammer;
    QString m_programmerFault;
};
