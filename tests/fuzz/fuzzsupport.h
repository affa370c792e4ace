#pragma once

// Shared set-up of the fuzz targets: an application object (the loaders pump
// events and translate their messages) and a private temporary folder, which is
// also the working directory, so that everything a target writes lands there.

#include "platform/messages.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz {

inline QTemporaryDir *&tempDir()
{
    static QTemporaryDir *dir = nullptr;
    return dir;
}

// The folder every target works in (the program folder of the code under test).
inline QString workDir()
{
    return tempDir()->path();
}

inline void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

// Called once from LLVMFuzzerInitialize.
inline void init()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    (void)app;
    qInstallMessageHandler(silence);
    tempDir() = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/fuzz-XXXXXX"));
    if (!tempDir()->isValid() || !QDir::setCurrent(workDir()))
        std::abort();
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Writes the input to a file under the work folder and returns its path.
inline QString writeInput(const QString &name, const QByteArray &content)
{
    const QString path = workDir() + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        std::abort();
    return path;
}

inline MessageSink ignoreMessages()
{
    return [](const UserMessage &) {};
}

} // namespace fuzz
