#include "platform/serialports.h"
#include "testscopes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A port folder of its own for each test, named by SERIAL_PORT_DIR.
class SerialPortsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString entry(const QString &name) const { return m_dir.filePath(name); }
    void link(const QString &target, const QString &name) { ASSERT_TRUE(QFile::link(target, entry(name))); }

    QTemporaryDir m_dir;
    SerialPortDirScope m_portDir{m_dir.path()};
};

} // namespace

TEST_F(SerialPortsTest, NameTable)
{
    link(QStringLiteral("/dev/null"), QStringLiteral("COM3"));
    link(entry(QStringLiteral("nothing-here")), QStringLiteral("COM5"));
    {
        QFile plain(entry(QStringLiteral("COM6")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    link(entry(QStringLiteral("COM3")), QStringLiteral("COM7")); // a link to a link
    link(QStringLiteral("/dev/null"), QStringLiteral("COM0"));
    link(QStringLiteral("/dev/null"), QStringLiteral("COM256"));

    struct Case
    {
        int port;
        QString path;   // the name that COMn stands for
        QString device; // the real device behind it
        bool present;
    };
    const QString devNull = QStringLiteral("/dev/null");
    const Case cases[] = {
        {0, {}, {}, false}, // outside the table, even with an entry of that name
        {256, {}, {}, false},
        {-1, {}, {}, false},
        {3, entry(QStringLiteral("COM3")), devNull, true},
        {7, entry(QStringLiteral("COM7")), devNull, true},
        // A link that leads nowhere still names the port: never fall back to some other device.
        {5, entry(QStringLiteral("COM5")), {}, false},
        {6, entry(QStringLiteral("COM6")), QFileInfo(entry(QStringLiteral("COM6"))).canonicalFilePath(), false},
        {4, QStringLiteral("/dev/ttyUSB3"), {}, false}, // no entry
        {1, QStringLiteral("/dev/ttyUSB0"), {}, false},
        {255, QStringLiteral("/dev/ttyUSB254"), {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(serialPortPath(c.port), c.path);
        if (c.path.startsWith(QLatin1String("/dev/ttyUSB")))
            continue; // the machine may have such an adapter
        EXPECT_EQ(serialDevicePath(c.port), c.device);
        EXPECT_EQ(serialPortPresent(c.port), c.present);
    }
    EXPECT_EQ(serialPortName(12), QStringLiteral("COM12"));
}

TEST_F(SerialPortsTest, PresentPortsAreTheCharacterDevices)
{
    link(QStringLiteral("/dev/null"), QStringLiteral("COM3"));
    link(QStringLiteral("/dev/null"), QStringLiteral("COM200"));
    link(entry(QStringLiteral("gone")), QStringLiteral("COM5"));
    link(QDir::tempPath(), QStringLiteral("COM6")); // a folder
    link(QStringLiteral("/dev/null"), QStringLiteral("COM256"));

    const QList<int> present = presentSerialPorts();
    EXPECT_TRUE(present.contains(3));
    EXPECT_TRUE(present.contains(200));
    EXPECT_FALSE(present.contains(5));
    EXPECT_FALSE(present.contains(6));
    for (int i = 0; i < present.size(); ++i) {
        EXPECT_TRUE(isSerialPortNumber(present[i]));
        if (i > 0) {
            EXPECT_LT(present[i - 1], present[i]);
        }
    }
}

TEST_F(SerialPortsTest, DefaultFolderIsDev)
{
    qunsetenv("SERIAL_PORT_DIR");
    EXPECT_EQ(serialPortFolder(), QStringLiteral("/dev"));
    qputenv("SERIAL_PORT_DIR", QByteArray());
    EXPECT_EQ(serialPortFolder(), QStringLiteral("/dev"));
    qputenv("SERIAL_PORT_DIR", QFile::encodeName(m_dir.path()));
    EXPECT_EQ(serialPortFolder(), m_dir.path());
}
