#pragma once

// A whole simulated handset (simphone.h) on the far end of a pseudo-terminal: the tool
// opens it as COM<n> through SERIAL_PORT_DIR=<folder>.
//
//     QTemporaryDir dir;
//     SimSerialPhone phone(3, dir.path(), SimPhoneOptions::forModel(0xB342));
//     qputenv("SERIAL_PORT_DIR", QFile::encodeName(dir.path()));
//
// unplug() takes the handset off the cable: the COM port stays, nothing answers.
// port().hangUp() makes the COM port itself vanish (the adapter pulled out).

#include "simphone.h"
#include "simptyport.h"

class SimSerialPhone : public SimPhone
{
public:
    explicit SimSerialPhone(int comNumber = 1, const QString &folder = {}, const SimPhoneOptions &options = {})
        : SimPhone(Link::Uart, options), m_port(*this, comNumber, folder)
    {
        m_port.setWireBaud(options.timing.uartBaud);
        startLife();
    }
    ~SimSerialPhone() override { stopActivity(); }

    SimPtyPort &port() { return m_port; }
    bool isOpen() const { return m_port.isOpen(); }
    QString errorString() const { return m_port.errorString(); }
    int comNumber() const { return m_port.comNumber(); }
    QString portName() const { return m_port.portName(); }
    QString portDir() const { return m_port.portDir(); }

    // Changes the pacing too.
    void setTiming(const SimTiming &timing) override
    {
        SimPhone::setTiming(timing);
        m_port.setWireBaud(timing.uartBaud);
    }

private:
    SimPtyPort m_port;  // destroyed first: the port thread stops before the phone goes
};
