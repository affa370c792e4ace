#include "dialogs/waitcursor.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The wait cursor holds for the whole scope, nested scopes included, and however the scope
// is left; then the window has the arrow again, or the cursor it had of its own.
TEST(WaitCursor, HoldsForItsScopeThenGivesTheWindowItsCursorBack)
{
    using Own = std::optional<Qt::CursorShape>;
    for (const Own own : {Own(), Own(Qt::CrossCursor)}) {
        SCOPED_TRACE(own ? "a cursor of its own" : "no cursor of its own");
        QWidget window;
        if (own)
            window.setCursor(*own);
        const auto read = [&window](bool leaveEarly) {
            WaitCursor wait(&window);
            EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
            if (leaveEarly)
                return;
            {
                WaitCursor inner(&window);
            }
            EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor); // the outer scope still waits
        };
        for (const bool leaveEarly : {true, false}) {
            read(leaveEarly);
            EXPECT_EQ(window.cursor().shape(), own.value_or(Qt::ArrowCursor)) << leaveEarly;
        }
    }
    // A window closed and gone while the scope lasts is left alone.
    auto window = std::make_unique<QWidget>();
    WaitCursor wait(window.get());
    window.reset();
}
