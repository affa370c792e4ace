#include "dltool/qcolorlineedit.h"

#include "dltool/rowcolors.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCursor>

QColorLineEdit::QColorLineEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // One line in a table cell: a message is never wrapped; one that is too long is
    // shortened with an ellipsis (see shownText), so its beginning always stays in view.
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setColors(m_state);
    m_textFormat = m_format;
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
    m_text = text;
    m_textFormat = m_format;
    // Written through a cursor so that a message is never read as rich text
    // and always carries the format of the last setColors.
    QTextCursor cursor(document());
    cursor.setCharFormat(m_format);
    cursor.insertText(text, m_format);
    setCurrentCharFormat(m_format);
    moveCursor(QTextCursor::Start);
    updateToolTip();
}

qreal QColorLineEdit::textWidth() const
{
    return qMax<qreal>(0, viewport()->width() - 2 * document()->documentMargin());
}

QString QColorLineEdit::shownText() const
{
    const QFontMetricsF metrics(m_textFormat.font());
    const qreal width = textWidth();
    if (!m_text.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(m_text) <= width)
        return m_text;
    // The line shows one line of text: a line break counts as a space.
    QString line = m_text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line = line.trimmed();
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    return metrics.elidedText(line, Qt::ElideRight, width);
}

bool QColorLineEdit::isElided() const
{
    QString line = m_text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFontMetricsF(m_textFormat.font()).horizontalAdvance(line.trimmed()) > textWidth();
}

void QColorLineEdit::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    if (shown == m_text) {
        QTextEdit::paintEvent(event);
        return;
    }
    // Drawn where the document would draw its first line, in the message's own format.
    QPainter painter(viewport());
    painter.setFont(m_textFormat.font());
    painter.setPen(m_textFormat.foreground().color());
    const qreal margin = document()->documentMargin();
    const QRectF area = QRectF(viewport()->rect()).adjusted(margin, margin, -margin, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

void QColorLineEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    updateToolTip();
}

void QColorLineEdit::updateToolTip()
{
    // The whole message, for a line too short to show it.
    setToolTip(isElided() ? m_text : QString());
}
