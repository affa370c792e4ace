#pragma once

#include "link/usbbackend.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

struct SimUsbBus;

// One simulated USB gadget as a handset shows it to the host: packets written to
// endpoint 0x01 go to a handler (packets in, packets out), whose answers, and any
// packet queued with queueIn, come back from endpoint 0x81 in order. It can be
// unplugged and plugged again at run time: unplugging makes every pending and later
// transfer of its handles fail with UsbError::NoDevice, and plugging it in again gives
// it a new address, so it shows up as a new device under a new name. Its port path
// (the socket it sits in) stays the same across unplugging and plugging.
// Every member is thread-safe; the handler runs on the thread of the bulk write.
class SimUsbDevice
{
public:
    using Handler = std::function<QList<QByteArray>(const QByteArray &packet)>;

    SimUsbDevice(std::shared_ptr<SimUsbBus> bus, uint16_t vendorId, uint16_t productId);

    uint16_t vendorId() const;
    uint16_t productId() const;
    // "%03u-%03u" of bus number and address; the address changes with every plug.
    QString name() const;
    // The socket the device is plugged into: a path of its own from the backend's plug()
    // ("1-<n>") unless set; unchanged by unplug and replug. An empty path stands for a
    // backend that cannot tell; the next scan sees a change.
    QString portPath() const;
    void setPortPath(const QString &path);
    bool isPlugged() const;

    void setHandler(Handler handler);
    // A packet for endpoint 0x81 (ignored while unplugged).
    void queueIn(const QByteArray &packet);
    int queuedIn() const;
    // Packets written to endpoint 0x01 so far (as far as they were accepted).
    QList<QByteArray> written() const;
    QList<QByteArray> takeWritten();
    // Waits (real time) until at least count packets were written / a bulk read waits.
    bool waitForWritten(int count, int timeoutMs) const;
    bool waitForReader(int timeoutMs) const;

    void unplug();
    // Plugs the device in (again) under the next free address.
    void replug();
    // The same, showing other ids from now on (a gadget that comes back from a restart
    // in another USB personality).
    void replugAs(uint16_t vendorId, uint16_t productId);

    // Faults to show: open fails with the code (0: opens); claiming the interface
    // fails with the code; a bulk write takes at most limit bytes (-1: all); a bulk
    // write fails with the code.
    void setOpenError(int code);
    void setClaimError(int code);
    void setWriteLimit(int limit);
    void setWriteError(int code);
    // The n-th bulk transfer from now (1: the next one; writes and reads counted together)
    // fails at once with code (UsbError::Timeout for a time-out) and moves no data.
    void failTransfer(int n, int code);
    // Bulk transfers tried on the device so far.
    int transferCount() const;

    int openHandles() const;
    bool interfaceClaimed(int interfaceNumber) const;

private:
    friend class SimUsbBackend;
    friend class SimUsbHandle;

    bool attachedLocked(unsigned generation) const { return m_plugged && m_generation == generation; }
    void unplugLocked();
    // Counts one transfer; the fault code when it is the one to fail, else 0.
    int countTransferLocked();

    std::shared_ptr<SimUsbBus> m_bus;
    // All of the following under m_bus->lock.
    uint16_t m_vendor;
    uint16_t m_product;
    bool m_plugged = false;
    unsigned m_generation = 0;
    unsigned m_address = 0;
    QString m_portPath;
    Handler m_handler;
    QList<QByteArray> m_in;
    QList<QByteArray> m_written;
    QList<const void *> m_claims; // owner handle per interface number (nullptr: free)
    int m_readers = 0;
    int m_openHandles = 0;
    int m_openError = 0;
    int m_claimError = 0;
    int m_writeLimit = -1;
    int m_writeError = 0;
    int m_transfers = 0;
    int m_failAt = 0;     // transfer number that fails (0: none)
    int m_failCode = 0;
};

using SimUsbDevicePtr = std::shared_ptr<SimUsbDevice>;

// The backend for tests: the devices plugged into it, in the order they were plugged
// (a device plugged in again goes to the end). Every device plug() makes sits in a
// socket of its own (port path "1-1", "1-2", ...).
class SimUsbBackend : public UsbBackend
{
public:
    SimUsbBackend();
    ~SimUsbBackend() override;

    SimUsbDevicePtr plug(uint16_t vendorId, uint16_t productId, SimUsbDevice::Handler handler = {});

    QList<UsbDevicePtr> devices() override;
    std::unique_ptr<UsbHandle> open(const UsbDevicePtr &device, int *error = nullptr) override;

    // Makes a new simulated backend the backend of the process and returns it.
    static std::shared_ptr<SimUsbBackend> install();

private:
    std::shared_ptr<SimUsbBus> m_bus;
};
