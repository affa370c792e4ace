#pragma once

#include <QString>
#include <functional>

// A message for the user, shown by the window as a message box. Code that runs
// without a window (file readers, checks) reports through a MessageSink, so that
// the window decides how to show it and tests can collect it.
enum class MessageIcon { Information, Warning, Critical, Question };

struct UserMessage
{
    MessageIcon icon = MessageIcon::Warning;
    QString title;
    QString text;
};

using MessageSink = std::function<void(const UserMessage &)>;
