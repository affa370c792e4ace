/*
 * Base of the row workers. It owns a WorkerThread that runs the subclass's body, and forwards
 * progress values as a signal that reaches the row's widgets.
 */
#include "download/downloadworker.h"

#include "download/jobstate.h"
#include "download/workercommon.h"

DownloadWorker::DownloadWorker(const std::function<void()> &body, QObject *parent) : QObject(parent)
{
    // The thread object is a child of the worker and is deleted with it.
    m_thread = new WorkerThread(body, this);
}

DownloadWorker::~DownloadWorker() = default;

void DownloadWorker::setup(int portIndex)
{
    // An out-of-range index keeps the previous row, which is 0 by default.
    if (portIndex >= 0 && portIndex < kPortRows)
        m_portIndex = portIndex;
}

bool DownloadWorker::wait(int ms)
{
    return m_thread->endsWithin(ms);
}

bool DownloadWorker::isRunning() const
{
    return m_thread->isRunning();
}

void DownloadWorker::setProgressValue(int value)
{
    // Re-emitted as signalProgressValue, which connectWorkerToRow routes to the row's progress
    // bar.
    emit signalProgressValue(value);
}
