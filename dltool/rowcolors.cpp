/*
 * Maps a row state to one of five fixed colour sets. The sets hold the lamp's centre and edge
 * colours, the status text colour, and the progress-bar overlay colour with its opacity. The lamp,
 * the status line and the progress bar all take their colours from here.
 */
#include "dltool/rowcolors.h"

#include "dltool/devicerowstate.h"

const DeviceRowColors &deviceRowColors(int state)
{
    // The sets are built once, on the first call. The returned references stay valid for the whole
    // run, so callers may keep them.
    static const DeviceRowColors closed{QColor(230, 230, 230), QColor(170, 170, 170), QColor(180, 180, 180),
                                        QColor(255, 255, 255), 1.0};
    static const DeviceRowColors idle{QColor(95, 135, 150), QColor(145, 187, 215), QColor(0, 0, 255),
                                      QColor(145, 187, 215), 1.0};
    // The downloading, finished and error states use opacity 0.3, so the bar shows through its
    // tint. The closed and idle states use 1.0 and cover the bar completely.
    static const DeviceRowColors downloading{QColor(205, 145, 0), QColor(250, 190, 10), QColor(0, 0, 255),
                                             QColor(250, 190, 10), 0.3};
    static const DeviceRowColors finished{QColor(0, 150, 0), QColor(0, 255, 0), QColor(0, 255, 0),
                                          QColor(0, 255, 0), 0.3};
    static const DeviceRowColors error{QColor(150, 0, 0), QColor(255, 0, 0), QColor(255, 0, 0),
                                       QColor(255, 0, 0), 0.3};
    switch (state) {
    case RowIdle:
        return idle;
    case RowDownloading:
        return downloading;
    case RowFinished:
        return finished;
    case RowError:
        return error;
    // The closed state and every unknown value share this branch.
    default:
        return closed;
    }
}
