#pragma once

#include <QProgressBar>

// The progress bar of a device row. A rectangle in the overlay colour of the
// row state is painted over the bar: opaque for a closed or idle row (white,
// light blue), a 30 % tint while downloading, finished or failed.
class QColorProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit QColorProgressBar(QWidget *parent = nullptr);

    int state() const { return m_state; }

public slots:
    // Takes the state's overlay and repaints at once.
    void setColors(int state);
    // A negative value shows an empty bar without text; 0 to 100 shows the
    // value with its percentage text (larger values show 100).
    void setProgressValue(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_state = 0;
};
