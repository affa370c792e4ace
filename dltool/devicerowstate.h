#pragma once

// The state of one device row. A download worker sends it as a plain int, at
// once, to the row's lamp, status-line colour, progress-bar colour and time
// display; each widget turns it into its own colours or behaviour.
enum DeviceRowState : int {
    RowError = -1,      // the message, in red; the time display stops
    RowClosed = 0,      // no port open, row stopped: "Closed"
    RowIdle = 1,        // port open, waiting for a handset: "Idle"
    RowDownloading = 2, // "Downloading...", the time display counts
    RowFinished = 3,    // "Finished!"
};
