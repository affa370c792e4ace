/*
 * Drives the widgets of one device row (coloured progress bar, status line, lamp and elapsed-time
 * display) with the signal sequences a download worker emits, then reads back their state,
 * colours, fonts, rendered pixels and tooltips. RowSignals emits those sequences. Row builds one
 * set of widgets in a plain window and wires each signal to its slot. The helpers read the text
 * colour at a cursor position, render the lamp's scene to an image and compare colours within a
 * tolerance. Further tests check the row colour table, the elapsed-time format, a clock that only
 * counts while downloading, and that the window's images load from the resources.
 */
#include "dltool/devicerowstate.h"
#include "dltool/qcolordrawview.h"
#include "dltool/qcolorlineedit.h"
#include "dltool/qcolorprogressbar.h"
#include "dltool/qdownloadtimelcd.h"
#include "dltool/rowcolors.h"
#include "dialogs/toolresources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextCursor>
#include <QThread>
#include <QToolTip>
#include <QHelpEvent>
#include <QFontMetricsF>

#include <climits>

namespace {

// A stand-in for a download worker: the signals a worker sends to its row.
class RowSignals : public QObject
{
    Q_OBJECT
signals:
    // Each signal carries a row state number or a progress value to the slot Row::connectTo wires
    // it to. signalProgressValue and setProgressBarValue both end in the bar's setProgressValue.
    void setProgressBarValue(int);
    void setProgressBarColor(int);
    void setStatusText(const QString &);
    void setEclipse(int);
    void startTimer();
    void stopTimer();
    void setLCDType(int);
    void setStatusColor(int);
    void signalProgressValue(int);

public:
    // The sequence a worker emits for a row state.
    void emitState(int state, const QString &message = QString())
    {
        // The colour arguments are the state numbers, with -1 for error. The error sequence sends
        // no LCD type, so the time display keeps its previous state. It also sends no progress
        // value, so the bar keeps whatever value it had.
        switch (state) {
        case RowClosed:
            emit setLCDType(0);
            emit setStatusColor(0);
            emit setStatusText("Closed");
            emit setProgressBarColor(0);
            // -1 clears the bar: its value reads 0 and its percentage text hides, as the progress
            // bar tests show.
            emit setProgressBarValue(-1);
            emit setEclipse(0);
            break;
        case RowIdle:
            emit setLCDType(1);
            emit setProgressBarColor(1);
            emit setProgressBarValue(-1);
            emit setStatusColor(1);
            emit setStatusText("Idle");
            emit setEclipse(1);
            break;
        case RowDownloading:
            emit setLCDType(2);
            emit setProgressBarColor(2);
            emit setProgressBarValue(0);
            emit setStatusColor(2);
            emit setStatusText("Downloading...");
            emit setEclipse(2);
            // Only downloading starts the clock. Finishing does not stop it here; only the error
            // sequence sends stopTimer.
            emit startTimer();
            break;
        case RowFinished:
            emit setLCDType(3);
            emit setProgressBarColor(3);
            emit setProgressBarValue(100);
            emit setStatusColor(3);
            emit setStatusText("Finished!");
            emit setEclipse(3);
            break;
        case RowError:
            emit setProgressBarColor(-1);
            emit setStatusColor(-1);
            // Only the error case uses the caller's message. The other states emit fixed texts,
            // and an empty message leaves the status line empty.
            emit setStatusText(message);
            emit setEclipse(-1);
            emit stopTimer();
            break;
        }
    }
};

// window must stay the first member, because the default initialisers of the other four pass its
// address as their parent. Destroying the Row then deletes every widget with it.
struct Row
{
    QWidget window;
    QColorProgressBar *bar = new QColorProgressBar(&window);
    QColorLineEdit *status = new QColorLineEdit(&window);
    QDownloadTimeLCD *lcd = new QDownloadTimeLCD(&window);
    QColorDrawView *lamp = new QColorDrawView(&window);

    Row()
    {
        // StartInClosedLook expects this 30x30 lamp to give a 30x30 scene rect and a disc diameter
        // of 24.
        bar->setGeometry(0, 0, 200, 24);
        status->setGeometry(0, 30, 200, 30);
        lcd->setGeometry(0, 70, 70, 24);
        lamp->setGeometry(0, 100, 30, 30);
    }

    void connectTo(RowSignals *w)
    {
        // These are automatic connections. They are direct while worker and widgets share a
        // thread, and queued per emission once the worker lives on another thread, which the
        // thread test relies on.
        QObject::connect(w, &RowSignals::setProgressBarColor, bar, &QColorProgressBar::setColors);
        QObject::connect(w, &RowSignals::signalProgressValue, bar, &QColorProgressBar::setProgressValue);
        QObject::connect(w, &RowSignals::setProgressBarValue, bar, &QColorProgressBar::setProgressValue);
        QObject::connect(w, &RowSignals::setStatusText, status, &QColorLineEdit::setLineText);
        QObject::connect(w, &RowSignals::setStatusColor, status, &QColorLineEdit::setColors);
        QObject::connect(w, &RowSignals::setEclipse, lamp, &QColorDrawView::setEclipse);
        QObject::connect(w, &RowSignals::setLCDType, lcd, &QDownloadTimeLCD::updateType);
        // qOverload<> selects the startTimer that takes no arguments, because QObject's own
        // startTimer taking an interval is also reachable by that name.
        QObject::connect(w, &RowSignals::startTimer, lcd, qOverload<>(&QDownloadTimeLCD::startTimer));
        QObject::connect(w, &RowSignals::stopTimer, lcd, &QDownloadTimeLCD::stopTimer);
    }
};

// A cursor's char format is that of the character before its position. Position 1 therefore reads
// the first character's colour, while position 0 would give the block's format instead.
QColor textColorAt(QColorLineEdit *edit, int position)
{
    QTextCursor cursor(edit->document());
    cursor.setPosition(position);
    return cursor.charFormat().foreground().color();
}

// Renders the whole scene rect into a transparent image of the same size, so x and y count from
// the rect's top left. painter.end() must run before the pixel is read.
QColor scenePixel(QColorDrawView *lamp, int x, int y)
{
    const QRectF rect = lamp->scene()->sceneRect();
    QImage image(rect.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    lamp->scene()->render(&painter, QRectF(QPointF(0, 0), rect.size()), rect);
    painter.end();
    return image.pixelColor(x, y);
}

// Compares red, green and blue only, each within the tolerance; alpha is ignored. For example,
// (230,230,230) against (236,226,230) differs by 6 and 4, so it fails at the default 3 but passes
// at 8, the value used for gradient pixels.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Formats a colour as (r, g, b, a) for failure messages.
std::string str(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toStdString();
}

} // namespace

// ---------------------------------------------------------------- row states

namespace {
// The expected look after one state: the status text and its colour, the lamp's gradient colours,
// the overlay colour and opacity from the colour table, and the bar's value and text visibility.
struct StateCase
{
    int state;
    QString text;
    QColor lampCentre, lampEdge, statusText, overlay;
    qreal opacity;
    int barValue;
    bool barTextVisible;
};
// gtest prints each parameter through this, so failing cases are named by their state number.
void PrintTo(const StateCase &c, std::ostream *os) { *os << "state " << c.state; }

struct ElapsedCase
{
    int seconds;
    const char *text;
};
void PrintTo(const ElapsedCase &c, std::ostream *os) { *os << c.seconds << " s"; }
} // namespace

class RowStateTest : public ::testing::TestWithParam<StateCase>
{};

TEST_P(RowStateTest, WorkerSequenceGivesStateColoursTextAndLamp)
{
    const StateCase &c = GetParam();
    Row row;
    RowSignals worker;
    row.connectTo(&worker);
    worker.emitState(RowDownloading); // start from something else than the state under test
    // In the cases, states are the same numbers the worker sends as colour indices, and their
    // texts equal the fixed texts emitted, except for error, whose text is passed through.
    worker.emitState(c.state, c.text);

    EXPECT_EQ(row.status->toPlainText(), c.text);
    EXPECT_EQ(row.status->state(), c.state);
    const QColor shown = textColorAt(row.status, 1);
    EXPECT_EQ(shown, c.statusText) << str(shown);
    // lineFormat holds the font for every state: bold 14 point Times.
    const QFont font = row.status->lineFormat().font();
    EXPECT_EQ(font.family(), "Times");
    EXPECT_EQ(font.pointSize(), 14);
    EXPECT_TRUE(font.bold());

    EXPECT_EQ(row.lamp->state(), c.state);
    EXPECT_EQ(row.lamp->centreColor(), c.lampCentre);
    EXPECT_EQ(row.lamp->edgeColor(), c.lampEdge);
    // After two states the scene still holds one disc with no outline. A state change therefore
    // restyles the existing disc instead of adding another.
    ASSERT_NE(row.lamp->disc(), nullptr);
    EXPECT_EQ(row.lamp->disc()->pen().style(), Qt::NoPen);
    EXPECT_EQ(row.lamp->scene()->items().size(), 1);

    EXPECT_EQ(row.bar->state(), c.state);
    // Closed and idle send -1, which reads as 0 with the text hidden. Downloading sends 0 with the
    // text shown. The error case sends no value, so it keeps the 0 from the downloading sequence
    // sent first.
    EXPECT_EQ(row.bar->value(), c.barValue);
    EXPECT_EQ(row.bar->isTextVisible(), c.barTextVisible);
    // The overlay colour and opacity are read from the shared colour table the bar paints with,
    // not from the bar itself.
    const DeviceRowColors &colors = deviceRowColors(c.state);
    EXPECT_EQ(colors.barOverlay, c.overlay);
    EXPECT_DOUBLE_EQ(colors.barOverlayOpacity, c.opacity);

    // The lamp's scene shows the gradient: centre colour in the middle.
    const int r = row.lamp->diameter() / 2;
    // r is half the diameter, 12 for the 24-pixel disc. The centre colour must appear there within
    // 8 per channel to allow for gradient blending.
    EXPECT_TRUE(near(scenePixel(row.lamp, r, r), c.lampCentre, 8)) << str(scenePixel(row.lamp, r, r));
    EXPECT_EQ(row.lcd->state(), c.state == RowError ? RowDownloading : c.state); // an error leaves the display's state
}

// Closed and idle use an opacity of 1.0, an overlay that hides progress. The other states use 0.3,
// as the progress bar tests check.
INSTANTIATE_TEST_SUITE_P(
    AllStates, RowStateTest,
    ::testing::Values(
        StateCase{0, "Closed", QColor(230, 230, 230), QColor(170, 170, 170), QColor(180, 180, 180),
                  QColor(255, 255, 255), 1.0, 0, false},
        StateCase{1, "Idle", QColor(95, 135, 150), QColor(145, 187, 215), QColor(0, 0, 255),
                  QColor(145, 187, 215), 1.0, 0, false},
        StateCase{2, "Downloading...", QColor(205, 145, 0), QColor(250, 190, 10), QColor(0, 0, 255),
                  QColor(250, 190, 10), 0.3, 0, true},
        StateCase{3, "Finished!", QColor(0, 150, 0), QColor(0, 255, 0), QColor(0, 255, 0), QColor(0, 255, 0),
                  0.3, 100, true},
        StateCase{-1, "Base address was not matched!", QColor(150, 0, 0), QColor(255, 0, 0), QColor(255, 0, 0),
                  QColor(255, 0, 0), 0.3, 0, true}));

// Before any signal the row looks closed: lamp state 0 with an empty white scene, grey read-only
// status text, a 0 to 100 bar, and a stopped five-digit clock at 00:00.
TEST(RowWidgets, StartInClosedLook)
{
    Row row;
    EXPECT_EQ(row.lamp->state(), 0);
    EXPECT_EQ(row.lamp->diameter(), 24);
    EXPECT_EQ(row.lamp->scene()->sceneRect(), QRectF(0, 0, 30, 30));
    EXPECT_TRUE(row.lamp->scene()->items().isEmpty()); // no disc before the first state
    EXPECT_EQ(row.lamp->scene()->backgroundBrush().color(), QColor(Qt::white));
    EXPECT_EQ(row.status->lineFormat().foreground().color(), QColor(180, 180, 180));
    EXPECT_TRUE(row.status->isReadOnly());
    EXPECT_EQ(row.status->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(row.bar->minimum(), 0);
    EXPECT_EQ(row.bar->maximum(), 100);
    EXPECT_EQ(row.lcd->displayedText(), "00:00");
    EXPECT_EQ(row.lcd->digitCount(), 5);
    EXPECT_FALSE(row.lcd->isTimerRunning());
}

TEST(RowWidgets, SignalsFromWorkerThreadArriveQueuedInOrder)
{
    Row row;
    RowSignals worker;
    row.connectTo(&worker);
    QThread thread;
    // worker has no parent, so it can move. From here on, every connection Row made to it is
    // queued onto the main thread.
    worker.moveToThread(&thread);
    thread.start();
    // BlockingQueuedConnection returns only after the lambda has emitted everything on the worker
    // thread. The widgets see nothing until processEvents below delivers the queued calls in the
    // order they were posted.
    QMetaObject::invokeMethod(&worker, [&] {
        worker.emitState(RowIdle);
        worker.emitState(RowDownloading);
        emit worker.signalProgressValue(42);
        worker.emitState(RowError, "Verify flash failed!");
    }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    QCoreApplication::processEvents();

    EXPECT_EQ(row.status->toPlainText(), "Verify flash failed!");
    EXPECT_EQ(textColorAt(row.status, 1), QColor(255, 0, 0));
    EXPECT_EQ(row.lamp->state(), RowError);
    // 42 survives the error because the error sequence sends no progress value.
    EXPECT_EQ(row.bar->value(), 42);
    EXPECT_EQ(row.bar->state(), RowError);
    // The error sequence's stopTimer stops the clock that downloading started.
    EXPECT_FALSE(row.lcd->isTimerRunning());
}

// ---------------------------------------------------------------- status line

TEST(QColorLineEditTest, KeepsOneMessageAndColourAppliesToTheTextThatFollows)
{
    QColorLineEdit edit;
    edit.setColors(RowIdle);
    edit.setLineText("Idle");
    // Each setLineText replaces the whole text, so "Idle" is gone, and markup is shown as literal
    // characters.
    edit.setLineText("Waiting <b>for</b> handset\n");
    EXPECT_EQ(edit.toPlainText(), "Waiting <b>for</b> handset\n"); // plain text, never markup
    EXPECT_EQ(edit.document()->blockCount(), 2); // only the message's own line break

    // Changing the colour does not recolour the message already shown. Idle's blue stays until the
    // next setLineText.
    edit.setColors(RowFinished);
    EXPECT_EQ(textColorAt(&edit, 1), QColor(0, 0, 255)); // the shown text keeps its colour
    edit.setLineText("Finished!");
    EXPECT_EQ(textColorAt(&edit, 1), QColor(0, 255, 0));
    edit.setLineText(QString());
    EXPECT_TRUE(edit.toPlainText().isEmpty());
}

TEST(QColorLineEditTest, LongMessageInNarrowCellShowsItsBeginning)
{
    QTableWidget table(1, 1);
    auto *edit = new QColorLineEdit(&table);
    edit->setColors(RowError);
    edit->setLineText("Base address was not matched!");
    table.setCellWidget(0, 0, edit);
    table.setColumnWidth(0, 120);
    table.setRowHeight(0, 30);
    table.resize(200, 80);
    table.show();
    // Lets the table lay out and show the cell widget before any positions are read.
    QCoreApplication::processEvents();
    // What shows at the top left is the start of the message.
    EXPECT_EQ(edit->cursorForPosition(QPoint(2, 2)).position(), 0);
    // No vertical scroll bar appears, so the 120-pixel cell does not scroll the message out of
    // view.
    EXPECT_FALSE(edit->verticalScrollBar()->isVisible());
}

// A message longer than its cell: the shown text ends in an ellipsis, the whole message
// is the cell's tooltip (also on a disabled line, as the window sets them up), and the
// line still draws its text in the message's colour. Wide enough again, it shows whole.
TEST(QColorLineEditTest, LongMessageIsElidedAndWholeInTheTooltip)
{
    const QString message = QStringLiteral("Had not been calibrated or calibration data was destroied!");
    QTableWidget table(1, 1);
    auto *edit = new QColorLineEdit(&table);
    edit->setEnabled(false);
    edit->setColors(RowError);
    edit->setLineText(message);
    table.setCellWidget(0, 0, edit);
    table.setColumnWidth(0, 200);
    table.setRowHeight(0, 30);
    table.resize(600, 80);
    table.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(edit->toPlainText(), message); // the document keeps the whole message
    EXPECT_EQ(edit->lineText(), message);
    // isElided reports a shortened display, while the document keeps the whole message.
    ASSERT_TRUE(edit->isElided());
    const QString shown = edit->shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)) || shown.endsWith(QLatin1String("..."))) << shown.toStdString();
    // Strips the ellipsis, either U+2026 (one character) or three dots, to leave the kept
    // beginning of the message.
    const QString kept = shown.left(shown.size() - (shown.endsWith(QChar(0x2026)) ? 1 : 3));
    EXPECT_FALSE(kept.isEmpty());
    EXPECT_TRUE(message.startsWith(kept)) << kept.toStdString();
    // The shortened text, measured in the line's own font, must fit within the viewport width.
    EXPECT_LE(QFontMetricsF(edit->lineFormat().font()).horizontalAdvance(shown), edit->viewport()->width());
    EXPECT_EQ(edit->toolTip(), message);

    // The tooltip appears over the line's text.
    QWidget *viewport = edit->viewport();
    const QPoint at = viewport->rect().center();
    // A tooltip help event at the viewport centre, carrying both local and global positions, plays
    // the part of hovering.
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), message);
    // Hiding the tooltip keeps it from lingering into later tests.
    QToolTip::hideText();

    // The shortened text is drawn, in red.
    const QImage image = edit->viewport()->grab().toImage();
    // Counts strongly red pixels: red above 200, green and blue below 90. More than 20 means the
    // text was drawn in the error colour even though the line is disabled.
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(red, 20);

    // A cell wide enough shows the whole message and needs no tooltip (sized from the
    // font in use, so that twice the message never fits).
    const int fits = int(QFontMetricsF(edit->lineFormat().font()).horizontalAdvance(message)) + 60;
    // The table is sized 100 pixels wider than the column so the widened cell is not clipped.
    table.resize(fits + 100, 80);
    table.setColumnWidth(0, fits);
    QCoreApplication::processEvents();
    EXPECT_FALSE(edit->isElided());
    EXPECT_EQ(edit->shownText(), message);
    EXPECT_TRUE(edit->toolTip().isEmpty());
    edit->setLineText(message + message); // a longer message in the same cell
    // Elision is worked out again on setLineText without a resize, and the tooltip follows the new
    // text.
    EXPECT_TRUE(edit->isElided());
    EXPECT_EQ(edit->toolTip(), message + message);
}

// ---------------------------------------------------------------- progress bar

TEST(QColorProgressBarTest, NegativeValueHidesTextAndOverRangeIsCapped)
{
    // -1 clears the bar, so the value reads 0 and the text hides. 0 shows the text again, and 250
    // is held to the maximum of 100.
    QColorProgressBar bar;
    bar.setProgressValue(55);
    bar.setProgressValue(-1);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_FALSE(bar.isTextVisible());
    bar.setProgressValue(0);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_TRUE(bar.isTextVisible());
    bar.setProgressValue(250);
    EXPECT_EQ(bar.value(), 100);
}

TEST(QColorProgressBarTest, OpaqueOverlayHidesProgressTintShowsIt)
{
    QColorProgressBar bar;
    bar.resize(200, 24);

    // Closed and idle: one flat colour whatever the progress.
    for (int state : {RowClosed, RowIdle}) {
        // With an overlay of opacity 1.0 the grabs at 0 and at 80 are identical, and the middle
        // pixel (100, 12) is exactly the overlay colour.
        bar.setColors(state);
        bar.setProgressValue(0);
        const QImage empty = bar.grab().toImage();
        bar.setProgressValue(80);
        const QImage full = bar.grab().toImage();
        EXPECT_EQ(empty, full) << "state " << state;
        EXPECT_EQ(full.pixelColor(100, 12), deviceRowColors(state).barOverlay) << "state " << state;
    }

    // Downloading: the bar shows through the tint, so progress changes the picture.
    bar.setColors(RowDownloading);
    bar.setProgressValue(0);
    const QImage empty = bar.grab().toImage();
    bar.setProgressValue(80);
    const QImage full = bar.grab().toImage();
    EXPECT_NE(empty, full);
    // At 80 percent of 200 pixels the chunk covers x = 100. There the 0.3 overlay blends with it,
    // so the pixel differs from the plain overlay colour.
    EXPECT_NE(full.pixelColor(100, 12), deviceRowColors(RowDownloading).barOverlay);
}

// ---------------------------------------------------------------- lamp

TEST(QColorDrawViewTest, ResizeDrawsOutlinedDiscNextStateDropsOutline)
{
    // resizeRect makes the scene a square of the given size. The disc fills it with a black
    // outline and a radial gradient from the state's centre colour to its edge colour; 18 gives
    // centre (9, 9) and radius 9.
    QColorDrawView lamp;
    lamp.setEclipse(RowFinished);
    lamp.resizeRect(18);
    EXPECT_EQ(lamp.scene()->sceneRect(), QRectF(0, 0, 18, 18));
    ASSERT_EQ(lamp.scene()->items().size(), 1);
    ASSERT_NE(lamp.disc(), nullptr);
    EXPECT_EQ(lamp.disc()->rect(), QRectF(0, 0, 18, 18));
    EXPECT_EQ(lamp.disc()->pen().style(), Qt::SolidLine);
    EXPECT_EQ(lamp.disc()->pen().color(), QColor(Qt::black));
    // The brush's gradient is read as radial to check its centre, radius and stops.
    const auto *gradient = static_cast<const QRadialGradient *>(lamp.disc()->brush().gradient());
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->center(), QPointF(9, 9));
    EXPECT_EQ(gradient->radius(), 9);
    EXPECT_EQ(gradient->stops().first().second, QColor(0, 150, 0));
    EXPECT_EQ(gradient->stops().last().second, QColor(0, 255, 0));

    // A state change after a resize keeps the same disc and rect but drops the outline.
    lamp.setEclipse(RowError);
    ASSERT_EQ(lamp.scene()->items().size(), 1);
    EXPECT_EQ(lamp.disc()->pen().style(), Qt::NoPen);
    EXPECT_EQ(lamp.disc()->rect(), QRectF(0, 0, 18, 18));

    lamp.resizeRect(-4); // a table squeezed to nothing
    // A negative size is held to 0, and the disc remains as the scene's one item.
    EXPECT_EQ(lamp.diameter(), 0);
    EXPECT_EQ(lamp.scene()->items().size(), 1);
}

TEST(QColorDrawViewTest, ResizeBeforeAnyStateUsesClosedColours)
{
    // With no state set, the disc is painted in closed's centre colour (230,230,230), sampled at
    // the middle of the 20-pixel scene.
    QColorDrawView lamp;
    lamp.resizeRect(20);
    EXPECT_TRUE(near(scenePixel(&lamp, 10, 10), QColor(230, 230, 230), 8)) << str(scenePixel(&lamp, 10, 10));
}

TEST(RowColors, ValueOutsideTheStatesGetsClosedColours)
{
    // deviceRowColors falls back to the closed entry for any number outside the states, whether
    // above (7) or below (-2).
    EXPECT_EQ(deviceRowColors(7).lampCentre, deviceRowColors(RowClosed).lampCentre);
    EXPECT_EQ(deviceRowColors(-2).barOverlay, deviceRowColors(RowClosed).barOverlay);
}

// ---------------------------------------------------------------- time display

class ElapsedFormatTest : public ::testing::TestWithParam<ElapsedCase>
{};

// Minutes are seconds / 60 taken modulo 100, and seconds are seconds % 60, each shown with two
// digits; negative input shows 00:00. For example, 6061 is 101 minutes and 1 second, so 01:01.
// INT_MAX, 2147483647, is 35791394 minutes and 7 seconds, so 94:07.
TEST_P(ElapsedFormatTest, ShowsMinutesModulo100AndSeconds)
{
    EXPECT_EQ(QDownloadTimeLCD::formatElapsed(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Seconds, ElapsedFormatTest,
                         ::testing::Values(ElapsedCase{0, "00:00"}, ElapsedCase{59, "00:59"}, ElapsedCase{60, "01:00"},
                                           ElapsedCase{61, "01:01"}, ElapsedCase{3599, "59:59"},
                                           ElapsedCase{3600, "60:00"}, ElapsedCase{5999, "99:59"},
                                           ElapsedCase{6000, "00:00"}, ElapsedCase{6061, "01:01"},
                                           ElapsedCase{600000, "00:00"}, ElapsedCase{6000059, "00:59"},
                                           ElapsedCase{INT_MAX, "94:07"}, ElapsedCase{-1, "00:00"},
                                           ElapsedCase{INT_MIN, "00:00"}));

TEST(QDownloadTimeLCDTest, CountsOnlyWhileDownloadingAndKeepsLastTimeAfterStop)
{
    // updLcdTimer is the one-second tick, called directly here so no real time has to pass. It
    // counts only while the type is downloading.
    QDownloadTimeLCD lcd;
    lcd.updateType(RowIdle);
    lcd.startTimer();
    EXPECT_TRUE(lcd.isTimerRunning());
    lcd.updLcdTimer(); // idle: a tick changes nothing
    EXPECT_EQ(lcd.displayedText(), "00:00");
    EXPECT_EQ(lcd.elapsedSeconds(), 0);

    lcd.updateType(RowDownloading);
    for (int i = 0; i < 61; ++i)
        lcd.updLcdTimer();
    EXPECT_EQ(lcd.displayedText(), "01:01");

    lcd.updateType(RowFinished); // finished: the time is frozen
    lcd.updLcdTimer();
    EXPECT_EQ(lcd.displayedText(), "01:01");
    EXPECT_EQ(lcd.elapsedSeconds(), 61);

    // stopTimer zeroes the count but leaves the last time on the display.
    lcd.stopTimer();
    EXPECT_FALSE(lcd.isTimerRunning());
    EXPECT_EQ(lcd.elapsedSeconds(), 0);
    EXPECT_EQ(lcd.displayedText(), "01:01");

    // The next download starts again from 0.
    lcd.updateType(RowDownloading);
    lcd.startTimer();
    // One tick shows 00:01, so the new count started from 0.
    lcd.updLcdTimer();
    EXPECT_EQ(lcd.displayedText(), "00:01");
    lcd.stopTimer();
}

TEST(QDownloadTimeLCDTest, AnHourOfDownloadingReads60Minutes)
{
    QDownloadTimeLCD lcd;
    lcd.updateType(RowDownloading);
    lcd.startTimer();
    // Minutes are not capped at 59: the 3600th tick reads 60:00.
    for (int i = 0; i < 3599; ++i)
        lcd.updLcdTimer();
    EXPECT_EQ(lcd.displayedText(), "59:59");
    lcd.updLcdTimer();
    EXPECT_EQ(lcd.displayedText(), "60:00");
    EXPECT_EQ(lcd.elapsedSeconds(), 3600);
    lcd.stopTimer();
}

// ---------------------------------------------------------------- images

TEST(ToolResources, EveryImageOfTheWindowsLoads)
{
    initToolResources();
    initToolResources(); // harmless twice
    // Every image file the windows load from the resource prefix must load and be at least 32
    // pixels wide.
    const char *names[] = {"lumeroc_en.png", "lumeroc_cn.png", "tarvix_logo_icon.png", "start.png",
                           "stop.png", "quit.png", "user mamual.png", "setup.png", "about.png",
                           "statusbar.png", "toolbar.png", "snSet.png"};
    for (const char *name : names) {
        const QPixmap pixmap(QStringLiteral(":/new/prefix1/images/") + QLatin1String(name));
        EXPECT_FALSE(pixmap.isNull()) << name;
        EXPECT_GE(pixmap.width(), 32) << name;
    }
    // The English banner is the one wide image, over 300 pixels.
    EXPECT_GT(QPixmap(":/new/prefix1/images/lumeroc_en.png").width(), 300);
}

#include "rowwidgets_test.moc"
