#pragma once

#include <QTextCharFormat>
#include <QTextEdit>

// The status line of a device row: one message, read-only, in the text colour
// of the row state and a bold "Times" 14 pt font.
class QColorLineEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit QColorLineEdit(QWidget *parent = nullptr);

    int state() const { return m_state; }
    // The format the next setLineText writes with.
    QTextCharFormat lineFormat() const { return m_format; }

public slots:
    // Colour and font for the text that follows; the shown text keeps its own.
    void setColors(int state);
    // Replaces the content by the one message, taken as plain text.
    void setLineText(const QString &text);

private:
    int m_state = 0;
    QTextCharFormat m_format;
};
