/*
 * Runs posted actions on one background thread started in the constructor. post turns a delay into
 * a steady-clock due time, postAt files the action in a multimap keyed by that time, and run
 * sleeps on m_changed until the earliest entry is due, then calls it with the mutex released. stop
 * empties the queue and ends the loop. waitIdle watches m_running and the queue through the same
 * condition, so run signals it after every action.
 */
#include "simscheduler.h"

// The thread starts here, yet m_thread is the last member, so the mutex, queue and flags already
// exist when run() first locks.
SimScheduler::SimScheduler() : m_thread([this] { run(); }) {}

SimScheduler::~SimScheduler() { stop(); }

void SimScheduler::post(int delayMs, std::function<void()> action)
{
    postAt(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs > 0 ? delayMs : 0), std::move(action));
}

void SimScheduler::postAt(std::chrono::steady_clock::time_point due, std::function<void()> action)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        m_queue.emplace(due, std::move(action));  // after the equal keys already there
    }
    m_changed.notify_all();
}

void SimScheduler::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Returns early only when already stopped and the thread was joined; a stop made from
        // inside an action leaves the thread joinable, so a later call still joins it.
        if (m_stop && !m_thread.joinable())
            return;
        m_stop = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    // Joining its own thread from an action would deadlock, so there stop only sets the flag and
    // run leaves its loop once that action returns.
    if (m_thread.joinable() && !onSchedulerThread())
        m_thread.join();
}

bool SimScheduler::onSchedulerThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

bool SimScheduler::waitIdle(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // Also true once stopped, so true does not prove the queued actions ran.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return m_stop || (!m_running && m_queue.empty());
    });
}

void SimScheduler::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_queue.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const auto due = m_queue.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            // Wakes early when postAt adds an earlier action or stop is called; the loop then
            // re-reads the first entry instead of running a stale one.
            m_changed.wait_until(lock, due);
            continue;
        }
        auto action = std::move(m_queue.begin()->second);
        m_queue.erase(m_queue.begin());
        // Set before unlocking so waitIdle cannot see an empty queue and report idle while this
        // action still runs.
        m_running = true;
        lock.unlock();
        action();
        lock.lock();
        m_running = false;
        // Lets waitIdle re-check now that the action has finished.
        m_changed.notify_all();
    }
}
