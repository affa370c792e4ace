#pragma once

// Complete downloads over the serial host port into simulated handsets on real
// pseudo-terminals, one thread per port making the calls a port worker makes, with the
// handset pacing its bytes at the port's baud rate and taking flash-programming time.

#include "simhandset/simphone.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace bench {

struct UartBenchConfig
{
    int baud = 921600;
    qsizetype imageBytes = 1 << 20;
    SimTiming timing;                // flash and command times of the handset
    QList<SimSectorRun> sectorMap;   // the handset's flash sectors
    uint32_t bufferBytes = 16384;    // the programmer's data buffers
    QString workDir;                 // where the image files go
};

// The handset timing the benchmark models: a serial NOR flash with 64 KB erase blocks and
// 4 KB sectors at the top (calibration and factory areas).
UartBenchConfig defaultUartConfig();

struct PortFigures
{
    bool ok = false;
    QString error;
    qint64 payloadBytes = 0;     // bytes of every section the programmer wrote
    double sessionSeconds = 0;   // port open to download finished
    double downloadSeconds = 0;  // downloadFlash alone
    double sessionCpu = 0;       // this port's thread
    double downloadCpu = 0;
    // When the handset received the marks of the download (its side of the wire): the
    // first control-block read, the verify command, the finish command, the magic-word read.
    // dataSeconds: control read to verify (every chunk over the wire); tailSeconds: verify
    // to finish (the last chunks programmed, the verify run); pauseSeconds: finish to the
    // magic-word read (the host's fixed pause after the finish).
    double dataSeconds = 0;
    double tailSeconds = 0;
    double pauseSeconds = 0;
};

struct UartRun
{
    int ports = 0;
    QList<PortFigures> perPort;
    double wallSeconds = 0;
    double processCpu = 0;       // every thread, the simulated handsets included
    qint64 escapedBytes = 0;     // payload bytes the serial escapes double
    QStringList failures;        // wrong flash content, protocol problems, failed steps
};

UartRun runUartDownloads(const UartBenchConfig &config, int ports);

} // namespace bench
