#pragma once

#include "dlconfig/numberhistory.h"
#include "writer/imeimainwindowform.h"
#include "writer/qwimeithread.h"
#include "writer/writerwindow.h"

#include <QString>

#include <memory>

namespace imeiwriter {

// The worksite names shown in the settings summary (writerwindow.h).
using ::worksiteName;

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
class MainWindow : public WriterWindow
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

    // Rebuilds the settings summary and the IMEI columns (NUMBER of them).
    void showSettings() override;
    // Fills the IMEI pool from the source of the settings, showing the source's boxes;
    // empties the input lines unless the source failed.
    bool loadImeiSource();

    bool saveParamsFile() override;
    void startWrite() override;
    void showManual() override;
    void about() override;

public slots:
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

protected:
    ImeiWriterSettings &settings() const override;
    QString settingsRefusal() const override;
    // The history could not be read: no IMEI can be told apart from one written before.
    QString numbersRefusal() const override;
    void enableInput(bool manual) override;
    std::unique_ptr<WriterSetupEdition> newSetupEdition() override;
    bool loadSource() override { return loadImeiSource(); }

private:
    void textEcho(int line, const QString &text);
    // Enter in input line `line` (1..4) with NUMBER in force.
    void enterPressed(int line);
    // Enter in line k of n: check it, then go on to line k+1 or start the run.
    void enterLine(int k, int n);

    Ui_MainWindow m_ui;
    std::unique_ptr<NumberHistory> m_history;
    // Declared last: stopped and waited for before the history goes.
    QWIMEIThread m_thread;
};

} // namespace imeiwriter
