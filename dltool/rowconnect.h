#pragma once

#include "dltool/qcolordrawview.h"
#include "dltool/qcolorlineedit.h"
#include "dltool/qcolorprogressbar.h"
#include "dltool/qdownloadtimelcd.h"

#include <QObject>

// The four widgets of one device row that its download worker drives.
struct DeviceRowWidgets
{
    QColorProgressBar *progressBar = nullptr;
    QColorLineEdit *statusLine = nullptr;
    QDownloadTimeLCD *timeDisplay = nullptr;
    QColorDrawView *lamp = nullptr;
};

// Connects a worker's row signals (QDownloadThread or QDownloadUsbThread) to the
// row's widgets. The worker emits on its own thread, so the widgets receive the
// signals queued, in the order they were sent; a stop issued on the GUI thread
// reaches them at once.
template <typename Worker>
void connectWorkerToRow(Worker *worker, const DeviceRowWidgets &row)
{
    QObject::connect(worker, &Worker::setProgressBarColor, row.progressBar, &QColorProgressBar::setColors);
    QObject::connect(worker, &Worker::signalProgressValue, row.progressBar, &QColorProgressBar::setProgressValue);
    QObject::connect(worker, &Worker::setProgressBarValue, row.progressBar, &QColorProgressBar::setProgressValue);
    QObject::connect(worker, &Worker::setStatusText, row.statusLine, &QColorLineEdit::setLineText);
    QObject::connect(worker, &Worker::setStatusColor, row.statusLine, &QColorLineEdit::setColors);
    QObject::connect(worker, &Worker::setEclipse, row.lamp, &QColorDrawView::setEclipse);
    QObject::connect(worker, &Worker::setLCDType, row.timeDisplay, &QDownloadTimeLCD::updateType);
    QObject::connect(worker, &Worker::startTimer, row.timeDisplay, &QDownloadTimeLCD::startTimer);
    QObject::connect(worker, &Worker::stopTimer, row.timeDisplay, &QDownloadTimeLCD::stopTimer);
}
