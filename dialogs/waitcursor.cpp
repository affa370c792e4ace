/*
 * The constructor sets the wait cursor; the destructor restores the window's own cursor or unsets
 * it, unless the window is already gone.
 */
#include "dialogs/waitcursor.h"

WaitCursor::WaitCursor(QWidget *window)
    : m_window(window), m_hadCursor(window->testAttribute(Qt::WA_SetCursor)), m_before(window->cursor())
{
    window->setCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    if (!m_window)
        return;
    if (m_hadCursor)
        m_window->setCursor(m_before);
    else
        m_window->unsetCursor();
}
