#pragma once

// Stops a run at the very moment its handset is issued a chosen programmer command: the
// handset's hook sees the command before the programmer takes it and holds it there until
// the test's thread has pressed Stop (or a second has passed), so the stop lands exactly
// between the host's sending and the handset's doing.

#include "simhandset/simphone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class StopAtCommand
{
public:
    using Match = std::function<bool(const SimProgrammerCommand &command)>;

    StopAtCommand(SimPhone &phone, Match match)
    {
        phone.addIssueHook([this, match = std::move(match)](const SimProgrammerCommand &c) {
            if (!match(c) || m_fired.exchange(true))
                return;
            std::unique_lock lock(m_mutex);
            // A stop that blocks until this very command is done must not hang the test.
            m_released.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopped; });
        });
    }

    // The test's thread: waits until the command is issued, runs stop() then afterStop()
    // (both while the handset holds the command) and lets the handset go on. False when the
    // command never came.
    bool stopWhenIssued(const std::function<void()> &stop, const std::function<void()> &afterStop = {},
                        int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_fired.load()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        stop();
        if (afterStop)
            afterStop();
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_released.notify_all();
        return true;
    }

private:
    std::atomic<bool> m_fired{false};
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stopped = false;
};
