/*
 * Drains the calling thread's Qt event queue by hand, count rounds in turn.
 */
#include "platform/eventpump.h"

#include <QCoreApplication>

int pumpEvents(int count)
{
    for (int i = 0; i < count; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, 0);
    }
    return 0;
}
