#pragma once

// A private program folder holding one settings file under "cfg": the file written and
// read back as bytes, and the messages a reader or writer reports.

#include "platform/messages.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

inline const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

class SettingsFileFixture : public ::testing::Test
{
protected:
    // root: the file's root element.
    explicit SettingsFileFixture(const char *root) : m_root(root) {}

    // The settings file of the program folder.
    virtual QString cfgPath() const = 0;
    QString folder() const { return dir.path(); }

    void writeCfg(const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(folder() + "/cfg"));
        QFile f(cfgPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A file of the declaration, the root element and body inside it.
    void writeBody(const QByteArray &body)
    {
        writeCfg(kDeclaration + "<" + m_root + ">\n" + body + "\n</" + m_root + ">\n");
    }
    QByteArray readCfg() const
    {
        QFile f(cfgPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    MessageSink sink()
    {
        return [this](const UserMessage &m) { messages.push_back(m); };
    }

    QTemporaryDir dir;
    std::vector<UserMessage> messages;

private:
    QByteArray m_root;
};
