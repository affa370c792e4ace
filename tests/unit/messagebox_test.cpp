/*
 * Tests the message-box helpers. While a MessageRecorder lives, it takes the place of the real
 * box: it records each showMessage call (parent, icon, title, text, buttons, default button) and
 * answers from its queue. Once that queue is empty, it falls back to the automatic answer.
 * Recorders nest, and each restores the previous handler when it is destroyed. With no recorder, a
 * real modal QMessageBox opens. Timers answer it from the event loop, including when the call
 * comes from a worker thread.
 */
#include "dialogs/messagebox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <memory>

TEST(MessageBoxTest, RecorderCapturesMessagesAndAnswersInOrder)
{
    QWidget window;
    MessageRecorder recorder;
    // The queue holds one answer, so the first call uses it up; the second call gets the automatic
    // answer, Ok.
    recorder.queueAnswer(QMessageBox::No);

    const int first = showMessage(&window, MessageIcon::Question, "Warning", "Overwrite the history?",
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    const int second = showMessage(nullptr, MessageIcon::Critical, "Error", "You have already run an application.");

    EXPECT_EQ(first, QMessageBox::No); // the queued answer wins over the default button
    EXPECT_EQ(second, QMessageBox::Ok);
    ASSERT_EQ(recorder.count(), 2);
    const auto entries = recorder.entries();
    EXPECT_EQ(entries[0].parent, &window);
    EXPECT_EQ(entries[0].message.icon, MessageIcon::Question);
    EXPECT_EQ(entries[0].message.title, "Warning");
    EXPECT_EQ(entries[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(entries[0].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(entries[1].parent, nullptr);
    EXPECT_EQ(entries[1].message.icon, MessageIcon::Critical);
    EXPECT_EQ(entries[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(recorder.texts(), QStringList({"Overwrite the history?", "You have already run an application."}));
}

TEST(MessageBoxTest, AutomaticAnswer)
{
    struct Case
    {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        QMessageBox::StandardButton expected;
    };
    // A default button that is among the buttons is chosen; otherwise the expected value follows
    // the listed buttons. For example, Yes|No gives Yes, No|Cancel gives No, and no buttons at all
    // gives Ok.
    const Case cases[] = {
        {QMessageBox::Ok, QMessageBox::NoButton, QMessageBox::Ok},
        {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, QMessageBox::Cancel},
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, QMessageBox::Yes},
        {QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton, QMessageBox::No},
        {QMessageBox::NoButton, QMessageBox::NoButton, QMessageBox::Ok},
    };
    for (const Case &c : cases)
        EXPECT_EQ(automaticAnswer(c.buttons, c.defaultButton), c.expected) << int(c.buttons);
}

TEST(MessageBoxTest, BoxWithoutButtonsStillOffersOk)
{
    MessageRecorder recorder;
    // A box asked for with no buttons is recorded with Ok, so it can still be closed.
    showMessage(nullptr, MessageIcon::Warning, "Warning", "text", QMessageBox::NoButton);
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.entries()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST(MessageBoxTest, RecordersNestAndRestoreThePreviousHandler)
{
    MessageRecorder outer;
    {
        // While this recorder lives, it takes every message; at the end of its scope the outer
        // recorder handles calls again, so "inner" never reaches it.
        MessageRecorder inner;
        showMessage(nullptr, MessageIcon::Warning, "Warning", "inner");
        EXPECT_EQ(inner.count(), 1);
    }
    showMessage(nullptr, MessageIcon::Warning, "Warning", "outer");
    EXPECT_EQ(outer.texts(), QStringList({"outer"}));
}

TEST(MessageBoxTest, SinkAdaptorShowsEachMessageWithOkAndTheWindowAsParent)
{
    MessageRecorder recorder;
    auto window = std::make_unique<QWidget>();
    const MessageSink sink = messageBoxSink(window.get());
    sink(UserMessage{MessageIcon::Critical, "Error", "Can not open the file"});
    // The window is destroyed between the two calls; the second entry then has a null parent
    // instead of the destroyed window.
    window.reset();
    sink(UserMessage{MessageIcon::Warning, "Warning", "after the window"}); // parent gone: no dangling pointer

    ASSERT_EQ(recorder.count(), 2);
    const auto entries = recorder.entries();
    EXPECT_NE(entries[0].parent, nullptr);
    EXPECT_EQ(entries[0].message.icon, MessageIcon::Critical);
    EXPECT_EQ(entries[0].message.title, "Error");
    EXPECT_EQ(entries[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(entries[1].parent, nullptr);
}

TEST(MessageBoxTest, RealBoxShowsIconTitleTextAndReturnsPressedButton)
{
    // No handler: a real modal box. Answer it from the event loop.
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QString seenTitle, seenText;
    // A zero-interval timer fires only once the modal box runs its own event loop, so the active
    // modal widget is the box by then.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenIcon = box->icon();
        seenTitle = box->windowTitle();
        seenText = box->text();
        box->button(QMessageBox::No)->click();
    });
    const int answer = showMessage(nullptr, MessageIcon::Warning, "Error", "Stop all ports?",
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_EQ(seenIcon, QMessageBox::Warning);
    EXPECT_EQ(seenTitle, "Error");
    EXPECT_EQ(seenText, "Stop all ports?");
}

TEST(MessageBoxTest, CallFromAnotherThreadIsShownOnTheGuiThread)
{
    // The box runs its own event loop on the GUI thread; a timer there answers it.
    QThread *boxThread = nullptr;
    QString seenText;
    // The box opens at an unknown moment from the worker, so this repeating timer on the GUI
    // thread polls for it every 5 ms.
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxThread = box->thread();
            seenText = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answerer.start();

    int answer = -1;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        answer = showMessage(nullptr, MessageIcon::Critical, "Error", "from a worker");
    }));
    worker->start();
    // Waiting in short slices and processing events keeps the GUI thread's event loop running. A
    // plain blocking wait would stop the timer and the box from ever being handled.
    while (!worker->wait(5))
        QCoreApplication::processEvents();
    answerer.stop();

    // The box's thread is the application's thread, although the call came from the worker.
    EXPECT_EQ(boxThread, qApp->thread());
    EXPECT_EQ(seenText, "from a worker");
    EXPECT_EQ(answer, QMessageBox::Ok);
}
