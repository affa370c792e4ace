#pragma once

#include "dialogs/qcolordelegate.h"
#include "dialogs/setupdialogform.h"
#include "platform/messages.h"

#include <QDialog>
#include <QString>

#include <memory>

class QComboBox;
class QLineEdit;
class QRadioButton;

// The settings dialog of the download tools: five pages (Port, Download, Flash,
// Set flag, Write SN) over downloadSettings.
//
// The process-wide records (downloadSettings, the plain flags of
// downloadJobState) and the erase images generated in the "tmperase" folder are
// changed only by an OK that passes every check. Choices that act at once, such
// as a new program file whose header gives another flash layout and new erase
// images, are kept by the dialog and put in force together with the pages on
// OK; Cancel, or an OK that fails a check, leaves the records and the erase
// images exactly as they were when the dialog was opened.
class QSetupDialog : public QDialog
{
    Q_OBJECT

public:
    // tab: the page shown first (0 Port .. 4 Write SN). programDir: the folder of
    // the program, where the "tmperase" folder lies and where the browse buttons
    // start; empty means the folder of the running program.
    explicit QSetupDialog(QWidget *parent = nullptr, int tab = 0, const QString &programDir = QString());
    ~QSetupDialog() override;

    Ui_SetupDialog &form() { return m_ui; }

    // The worksite and power-on choices, shared with the writers' setup dialogs.
    // Worksite items carry their bit ("0x01" .. "0x20") as item data; the index of
    // a power-on item is the mode. Power-on modes are kept as hexadecimal text
    // ("0x02"), as the settings files and the workers read them.
    static void fillWorksiteCombo(QComboBox *combo);
    static void fillPowerOnCombo(QComboBox *combo);
    static void selectWorksite(QComboBox *combo, const QString &flag); // no current item when none matches
    static int powerOnModeIndex(const QString &text); // -1 for a mode the combo does not offer
    static QString powerOnModeText(int index);

public slots:
    void updateChkAudio(bool checked);
    void updateChkRF(bool checked);
    void updateChkGPADC(bool checked);
    void updateChkAll(bool checked);
    void updateChkAudio2(bool checked);
    void updateChkRF2(bool checked);
    void updateChkGPADC2(bool checked);
    void updateChkAll2(bool checked);
    void setModifyOk();
    void updateChkFunc(int state);
    void preBitChkFunc(int state);
    void curBitChkFunc(int state);
    void funBitChkFunc(int state);
    void browseLodPath(bool checked = false);
    void browseUpdPath(bool checked = false);
    void browseMBSNPath(bool checked = false);
    void browsePSNPath(bool checked = false);
    void slotHst(bool checked);
    void slotUsb(bool checked);
    void accept() override;

private:
    struct RecordState;
    struct SnSourceTexts;

    void initHostPortTable();
    void initUsbPortTable();
    void initDownloadPage();
    void initFlagPage();
    void initFlashPage();
    void initSnPage();

    bool checkPortPage();
    bool checkFilePaths();
    bool checkFlagPage();
    bool checkMbsnSource();
    bool checkPsnSource();
    bool checkSnSource(QLineEdit *limited, QRadioButton *custom, QLineEdit *init, QLineEdit *mask, int kind,
                       int length, const SnSourceTexts &texts);
    bool storeFlashPage();
    bool storeDownloadPage();
    void storePortPage();
    void storeFlagPage();
    void storeSnPage();

    // Snapshots of the records and the erase images, and putting one in force.
    RecordState captureState() const;
    void applyState(const RecordState &state);
    bool readLodHeader(const QString &path);
    QString eraseImagePath(int which) const;
    QString browseStartFolder(const QString &text) const;
    void warn(MessageIcon icon, const QString &title, const QString &text);
    void failOnPage(int page, QWidget *focus);

    QColorDelegate m_delegate;
    Ui_SetupDialog m_ui;
    QString m_programDir;
    bool m_withUsb = true;
    std::unique_ptr<RecordState> m_before;  // the records when the dialog was opened
    std::unique_ptr<RecordState> m_working; // the records as the dialog's choices make them
};
