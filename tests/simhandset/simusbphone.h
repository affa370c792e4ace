#pragma once

// A whole simulated handset (simphone.h) as a USB device of the simulated bus (simusb.h):
// the tool finds it through the process's USB backend as a device of vendor 0x3C2B.
//
//     auto backend = SimUsbBackend::install();
//     SimUsbPhone phone(backend, SimPhoneOptions::forModel(0xB341));
//     UsbPort port; port.openFree(0x3C2B, 1, 0);
//
// One host frame per bulk transfer, nothing escaped. A restart (host register 5 := 0xEE
// after the key) takes the device off the bus at once; it comes back in boot-ROM state
// under a new address (so a new name) after reenumerateDelayMs, in the same socket (the
// same port path).

#include "simphone.h"
#include "simusb.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The USB side of a handset: takes the bulk packets the host writes and hands the core the
// frames; queues the core's replies and events as packets for the host to read.
class SimUsbLink : public SimTransport
{
public:
    explicit SimUsbLink(SimHandset &core);
    ~SimUsbLink() override;
    SimUsbLink(const SimUsbLink &) = delete;
    SimUsbLink &operator=(const SimUsbLink &) = delete;

    void setDevice(SimUsbDevicePtr device);
    // 0: unpaced; else every packet takes its size at this many bytes per second.
    void setBytesPerSecond(int bytesPerSecond);
    // The device's packet handler (runs on the thread of the host's bulk write).
    QList<QByteArray> onPacket(const QByteArray &packet);
    // Drops what has not been handed to the device yet (it left the bus).
    void clear();

    void transmit(const SimOutgoing &item) override;

private:
    struct Queued {
        std::chrono::steady_clock::time_point due;
        QByteArray packet;
    };
    void run();
    std::chrono::microseconds wireTime(qsizetype bytes) const;

    SimHandset &m_core;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    SimUsbDevicePtr m_device;
    std::deque<Queued> m_queue;
    std::chrono::steady_clock::time_point m_busyUntil;
    int m_bytesPerSecond = 0;
    bool m_stop = false;
    std::thread m_thread;
};

class SimUsbPhone : public SimPhone
{
public:
    explicit SimUsbPhone(std::shared_ptr<SimUsbBackend> backend, const SimPhoneOptions &options = {});
    ~SimUsbPhone() override;

    SimUsbDevicePtr device() const { return m_device; }
    // The device's name on the bus now ("%03u-%03u"); it changes with every restart.
    QString deviceName() const { return m_device->name(); }
    // The socket it sits in; a restart leaves it unchanged (device()->setPortPath moves it).
    QString portPath() const { return m_device->portPath(); }
    bool isOnBus() const { return m_device->isPlugged(); }

    void setTiming(const SimTiming &timing) override;

protected:
    void leaveLink() override;
    void joinLink() override;
    void leaveLinkForRestart() override;

private:
    SimUsbDevicePtr m_device;
    std::atomic<bool> m_afterRestart{false};
    SimUsbLink m_usb;  // destroyed first
};
