#pragma once

// Helpers of the writers' window tests (the IMEI writer's and the serial-number writers'):
// both windows share the status part of the form, the setup dialog, the settings summary
// and the thread's signals.

#include "guitest.h"
#include "writerrig.h"

#include "writer/imeiwritersettings.h"
#include "writer/qcolorgraphicsview.h"
#include "writer/qimeisetupdialog.h"
#include "writer/writerthread.h"
#include "writer/writerwindowform.h"

#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>

#include <functional>

namespace writerwindow {

// The former worksite check every test handset fails (they passed worksites 1..4 only),
// and the line that says so.
const QString kWorksiteCheckFailed = QStringLiteral("Check the former worksite flag failed!");

inline void failTheWorksiteCheck(WriterSettings &s)
{
    s.isGet = true;
    s.preBitFlag = QStringLiteral("0x20");
}

// Calls `then` on the run's thread the moment a handset fails (the status picture turns red).
inline void onFailedHandset(WriterThread &thread, std::function<void()> then)
{
    QObject::connect(&thread, &WriterThread::setWriteStatus, &thread,
                     [then = std::move(then)](int state) {
                         if (state == -1)
                             then();
                     },
                     Qt::DirectConnection);
}

// True once the window shows the failure's line and the run waiting for the next handset
// (the status picture back at "Idle...").
inline bool waitingAfterFailure(const WriterWindowForm &ui, const QString &failure)
{
    return guitest::waitUntil([&] {
        const QStringList lines = guitest::statusLines(ui.textEditStatus);
        return lines.contains(failure) && lines.last() == writerrig::kWaiting
            && ui.graphicsViewStatus->writeStatus() == 1;
    });
}

// What the window shows once such a run has ended: the status picture back at "Unmount", the
// lines of the wait gone, the failure's red line kept, Start enabled.
inline void expectEndedAfterFailure(const WriterWindowForm &ui, const QString &failure)
{
    EXPECT_EQ(ui.graphicsViewStatus->writeStatus(), 0);
    EXPECT_EQ(guitest::statusLines(ui.textEditStatus), QStringList{failure})
        << ui.textEditStatus->toPlainText().toStdString();
    EXPECT_EQ(guitest::redLines(ui.textEditStatus), QStringList{failure});
    EXPECT_TRUE(ui.pushButtonStart->isEnabled());
}

// The setup dialog answered: `edit` changes its form, then OK.
inline DialogRunner acceptSetup(std::function<void(Ui_imeiSetupDlg &)> edit)
{
    return [edit = std::move(edit)](QDialog &dialog) {
        auto *dlg = qobject_cast<QImeiSetupDialog *>(&dialog);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return int(QDialog::Rejected);
        edit(dlg->form());
        dlg->accept();
        return dlg->result();
    };
}

// Power-on modes as a settings file may give them, the summary's line for each and the entry
// the setup dialog selects (-1: none).
struct PowerOnModeCase
{
    const char *flag;
    const char *shown;
    int dialogIndex;
};
inline const PowerOnModeCase kPowerOnModes[] = {
    {"0x02", "\tPower on mode: Auto reply mode", 2}, {"2", "\tPower on mode: Auto reply mode", 2},
    {"0X03", "\tPower on mode: Auto test mode", 3},  {"0x01", "\tPower on mode: Auto redial mode", 1},
    {"0x00", "\tPower on mode: Normal mode", 0},     {"zz", "\tPower on mode: Normal mode", 0},
    {"0x07", "\tPower on mode: Unknown mode (0x07)", -1},
};

// The entry of the power-on mode the setup dialog selects when Setup opens; the dialog is
// cancelled.
inline int setupModeIndex(QPushButton *setup)
{
    int index = -2;
    const DialogRunner previous = setDialogRunner([&index](QDialog &dialog) {
        index = static_cast<QImeiSetupDialog &>(dialog).form().comboModeBit->currentIndex();
        return int(QDialog::Rejected);
    });
    setup->click();
    setDialogRunner(previous);
    return index;
}

} // namespace writerwindow
