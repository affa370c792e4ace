#include "dltool/qcolorlineedit.h"

#include "dltool/rowcolors.h"

#include <QFont>
#include <QTextCursor>

QColorLineEdit::QColorLineEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // One line in a table cell: a long message is cut at the right edge
    // rather than wrapped, so its beginning always stays in view.
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setColors(m_state);
}

void QColorLineEdit::setColors(int state)
{
    m_state = state;
    QFont font(QStringLiteral("Times"), 14);
    font.setBold(true);
    m_format = QTextCharFormat();
    m_format.setForeground(deviceRowColors(state).statusText);
    m_format.setFont(font);
    setCurrentCharFormat(m_format);
}

void QColorLineEdit::setLineText(const QString &text)
{
    clear();
    // Written through a cursor so that a message is never read as rich text
    // and always carries the format of the last setColors.
    QTextCursor cursor(document());
    cursor.setCharFormat(m_format);
    cursor.insertText(text, m_format);
    setCurrentCharFormat(m_format);
    moveCursor(QTextCursor::Start);
}
