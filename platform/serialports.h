#pragma once

#include <QList>
#include <QString>

// COM port names of the tools on Linux.
//
// The tools and their settings files name serial ports "COM1" .. "COM255". COMn is
// the entry "COMn" in the folder named by the environment variable SERIAL_PORT_DIR
// (default /dev) when that entry exists (a symlink to the adapter's tty, usually
// made by a udev rule, so that a cable keeps its number); otherwise it is
// /dev/ttyUSB<n-1>. An entry that exists always wins, even when it points nowhere:
// falling back to a ttyUSB device would reach some other handset.

constexpr int kFirstSerialPort = 1;
constexpr int kLastSerialPort = 255;

// Whether n is a port number the tools can use (1..255).
bool isSerialPortNumber(int port);

// "COMn".
QString serialPortName(int port);

// The folder searched for COMn entries.
QString serialPortFolder();

// The path that names COMn (the entry, or /dev/ttyUSB<n-1>), not resolved.
// Empty for a port number outside 1..255.
QString serialPortPath(int port);

// The real device behind COMn, with every symlink resolved. Empty for a port
// number outside 1..255 or when nothing exists at the end of the path.
QString serialDevicePath(int port);

// Whether COMn leads to an existing character device.
bool serialPortPresent(int port);

// The port numbers 1..255 that lead to an existing character device, ascending.
QList<int> presentSerialPorts();
