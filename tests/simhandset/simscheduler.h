#pragma once

// One thread that runs the simulated handset's own activity at its time: events after a
// command took its time, a device coming back on the bus, a boot event after power-on.
// Actions run one after the other in due order (equal due times in the order posted), with
// no lock of the scheduler held, so they may post further actions.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class SimScheduler
{
public:
    SimScheduler();
    ~SimScheduler();  // stop()
    SimScheduler(const SimScheduler &) = delete;
    SimScheduler &operator=(const SimScheduler &) = delete;

    // Runs action after delayMs (0 or less: as soon as possible). Ignored once stopped.
    void post(int delayMs, std::function<void()> action);
    void postAt(std::chrono::steady_clock::time_point due, std::function<void()> action);
    // Drops every action not yet started and waits for a running one to end. Not from an action.
    void stop();
    bool onSchedulerThread() const;
    // Waits until no action is queued or running (for tests; actions that keep posting
    // themselves never let it return true).
    bool waitIdle(int timeoutMs) const;

private:
    void run();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_queue;
    bool m_stop = false;
    bool m_running = false;
    std::thread m_thread;
};
