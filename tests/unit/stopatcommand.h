#pragma once

// Stops a run at the very moment its handset is issued a chosen programmer command: the
// handset's hook sees the command before the programmer takes it and holds it there until
// the test's thread has pressed Stop (or holdMs have passed, a second unless told), so the
// stop lands exactly between the host's sending and the handset's doing.
//
// StopAtRequest does the same for any request of the host (the boot ROM's too), and the
// handset never answers that request: only the stop can end the host's wait for it.

#include "simhandset/simphone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// A read of the word or block at address (any window).
inline bool isRead(const SimRequest &r, uint32_t address)
{
    return (r.command == SimHandset::ReadWord || r.command == SimHandset::ReadBlock) &&
           SimPhone::physical(r.address) == SimPhone::physical(address);
}

// A write of value to host register reg.
inline bool isRegisterWrite(const SimRequest &r, int reg, uint8_t value)
{
    return r.command == SimHandset::WriteRegister && r.address == uint32_t(reg) && !r.data.isEmpty() &&
           uint8_t(r.data[0]) == value;
}

// The test's thread: waits, delivering its events, until the hook has fired. False when
// it did not within the time.
inline bool waitUntilFired(const std::atomic<bool> &fired, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!fired.load()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return true;
}

class StopAtCommand
{
public:
    using Match = std::function<bool(const SimProgrammerCommand &command)>;

    StopAtCommand(SimPhone &phone, Match match, int holdMs = 1000)
    {
        phone.addIssueHook([this, holdMs, match = std::move(match)](const SimProgrammerCommand &c) {
            if (!match(c) || m_fired.exchange(true))
                return;
            std::unique_lock lock(m_mutex);
            // A stop that blocks until this very command is done must not hang the test.
            if (!m_released.wait_for(lock, std::chrono::milliseconds(holdMs), [this] { return m_stopped; }))
                m_heldTooLong = true;
        });
    }
    // The handset let the command go before the stop came (the hold ran out).
    bool heldTooLong() const { return m_heldTooLong.load(); }

    // The test's thread: waits until the command is issued, runs stop() then afterStop()
    // (both while the handset holds the command) and lets the handset go on. False when the
    // command never came.
    bool stopWhenIssued(const std::function<void()> &stop, const std::function<void()> &afterStop = {},
                        int timeoutMs = 30000)
    {
        if (!waitUntilFired(m_fired, timeoutMs))
            return false;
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
    std::atomic<bool> m_heldTooLong{false};
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stopped = false;
};

// Stops a run at the moment its handset is sent a chosen request, which the handset then
// leaves unanswered: the hook holds the request until the run's stop flag is up (so the
// stop lands while the host waits on it) and swallows it. The step under way can only
// fail, and fails because of the stop. Over USB the hook runs inside the host's write,
// which the link's abort waits for: the hook waits for the flag, set before the abort.
class StopAtRequest
{
public:
    using Match = std::function<bool(const SimRequest &request)>;

    StopAtRequest(SimHandset &phone, std::function<bool()> stopRequested, Match match)
    {
        phone.addRequestHook([this, stopRequested = std::move(stopRequested),
                              match = std::move(match)](const SimRequest &r) {
            if (!match(r) || m_fired.exchange(true))
                return false;
            // Bounded, so that a run that is never stopped fails its test rather than hangs.
            QElapsedTimer held;
            held.start();
            while (!stopRequested() && held.elapsed() < 30000)
                QThread::msleep(1);
            return true;
        });
    }

    // The test's thread: waits until the request is sent, then runs stop(). False when the
    // request never came.
    bool stopWhenSent(const std::function<void()> &stop, int timeoutMs = 30000)
    {
        if (!waitUntilFired(m_fired, timeoutMs))
            return false;
        stop();
        return true;
    }

private:
    std::atomic<bool> m_fired{false};
};
