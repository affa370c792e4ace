#pragma once

// A simulated handset on the far end of a pseudo-terminal: the core (memory, registers,
// log, faults, hooks) plus its serial port. A test typically does
//
//     #include "simhandset/simserialhandset.h"
//
//     QTemporaryDir dir;
//     SimSerialHandset sim(3, dir.path());      // dir/COM3 -> /dev/pts/N
//     qputenv("SERIAL_PORT_DIR", dir.path().toLocal8Bit());
//     sim.writeWord(0x01A24004, 0x09120711);
//     ... run the tool on COM3 ...
//     ASSERT_TRUE(sim.waitForRequests(2, 3000));

#include "simhandset.h"
#include "simptyport.h"

class SimSerialHandset : public SimHandset
{
public:
    explicit SimSerialHandset(int comNumber = 1, const QString &folder = {})
        : m_port(*this, comNumber, folder)
    {
    }
    ~SimSerialHandset() override = default;

    SimPtyPort &port() { return m_port; }

    bool isOpen() const { return m_port.isOpen(); }
    QString errorString() const { return m_port.errorString(); }
    int comNumber() const { return m_port.comNumber(); }
    QString portName() const { return m_port.portName(); }
    QString portDir() const { return m_port.portDir(); }
    QString linkPath() const { return m_port.linkPath(); }
    QString slavePath() const { return m_port.slavePath(); }

    void hangUp() { m_port.hangUp(); }
    bool replug() { return m_port.replug(); }

private:
    SimPtyPort m_port;  // destroyed first: the port thread stops before the core goes
};
