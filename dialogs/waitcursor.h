#pragma once

#include <QCursor>
#include <QPointer>
#include <QWidget>

// The wait cursor over a window for as long as the scope lasts, however it is left; then
// the window's cursor is what it was before: the arrow, unless it had one of its own.
class WaitCursor
{
public:
    explicit WaitCursor(QWidget *window);
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    QPointer<QWidget> m_window;
    bool m_hadCursor;
    QCursor m_before;
};
