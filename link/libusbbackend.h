#pragma once

#include "link/usbbackend.h"

// The USB backend of the programs: libusb-1.0 with one library context for the whole
// process, made on first use and kept until the process ends. A device is named by
// its bus number and address ("%03u-%03u"), so a handset that restarts comes back
// under a new name; its port path ("1-1.4.2": bus number, then the hub ports) stays.
// A device record holds a libusb reference to its device.
class LibusbBackend : public UsbBackend
{
public:
    QList<UsbDevicePtr> devices() override;
    std::unique_ptr<UsbHandle> open(const UsbDevicePtr &device, int *error = nullptr) override;

    // Whether the library context could be made (false: no device is ever found).
    static bool available();
};
