#pragma once

#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

// The status line of a device row: one message, read-only, in the text colour
// of the row state and a bold "Times" 14 pt font.
//
// A message wider than the line is shown on one line, shortened at its end with an
// ellipsis, and the whole message becomes the line's tooltip; the document always
// holds the whole message.
class QColorLineEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit QColorLineEdit(QWidget *parent = nullptr);

    int state() const { return m_state; }
    // The format the next setLineText writes with.
    QTextCharFormat lineFormat() const { return m_format; }
    // The whole message of the last setLineText.
    QString lineText() const { return m_text; }
    // The message as it is drawn: the whole message when it fits the line, else its
    // beginning (on one line) followed by an ellipsis.
    QString shownText() const;
    // Whether the message is too long for the line (it is shown shortened).
    bool isElided() const;

public slots:
    // Colour and font for the text that follows; the shown text keeps its own.
    void setColors(int state);
    // Replaces the content by the one message, taken as plain text.
    void setLineText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The width the text may take inside the line.
    qreal textWidth() const;
    void updateToolTip();

    int m_state = 0;
    QTextCharFormat m_format;
    QString m_text;
    QTextCharFormat m_textFormat; // the format the shown text was written with
};
