#pragma once

#include <QColor>

// The colours of one device-row state (see DeviceRowState).
struct DeviceRowColors
{
    QColor lampCentre;
    QColor lampEdge;
    QColor statusText;
    QColor barOverlay;
    qreal barOverlayOpacity;
};

// The colours of a state. A value that is not a row state gets the colours of
// the closed row, so a widget never paints with an undefined colour.
const DeviceRowColors &deviceRowColors(int state);
