#pragma once
#include <atomic>

// An atomic value that records can still copy (a snapshot of the value).
// Flags shared between the GUI thread and the workers use it, so that a
// record holding them can be saved and restored as a whole.
template <typename T>
class Shared
{
public:
    constexpr Shared(T v = T{}) noexcept : m_v(v) {}
    Shared(const Shared &o) noexcept : m_v(o.load()) {}
    Shared &operator=(const Shared &o) noexcept { store(o.load()); return *this; }
    Shared &operator=(T v) noexcept { store(v); return *this; }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return m_v.load(std::memory_order_acquire); }
    void store(T v) noexcept { m_v.store(v, std::memory_order_release); }
    T exchange(T v) noexcept { return m_v.exchange(v, std::memory_order_acq_rel); }

private:
    std::atomic<T> m_v;
};

using SharedBool = Shared<bool>;
using SharedInt = Shared<int>;
