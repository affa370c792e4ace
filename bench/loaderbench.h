#pragma once

// The .lod loader against a plain line-by-line read of the same file.

#include <QString>

namespace bench {

struct LoaderRun
{
    qint64 fileBytes = 0;
    qsizetype words = 0;
    double loadSeconds = 0;       // LodImage::load, best of the rounds
    double qfileLinesSeconds = 0; // QFile::readLine over every line, best of the rounds
    double fgetsLinesSeconds = 0; // fgets into a line buffer, best of the rounds
    double loadCpu = 0;           // thread CPU of the best load
    QString failure;
};

LoaderRun runLoader(const QString &workDir, qint64 fileBytes, int rounds);

} // namespace bench
