#pragma once

#include "DesktopDriver.h"
#include "ProcessProbe.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvantest
{
// Opens and closes a view (openAndClose returns whether it came up) once, which creates the
// process-wide things (X connection, library handles), then ten times more: afterwards the
// process holds exactly what it held after the first.
inline void checkClosingTenTimesLeavesNothingBehind (const std::function<bool()>& openAndClose, int settleMs)
{
    const auto sigpipe = sigpipeHandler();
    ASSERT_TRUE (openAndClose()) << "the first view";
    pumpFor (settleMs);
    const auto fds = openDescriptors(), threads = threadCount();
    const auto children = childProcesses();

    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (openAndClose()) << "view " << i;
    pumpFor (settleMs);

    EXPECT_EQ (openDescriptors(), fds);
    EXPECT_EQ (threadCount(), threads);
    EXPECT_EQ (childProcesses(), children) << describeProcesses (childProcesses());
    EXPECT_EQ (sigpipeHandler(), sigpipe);
}

// One side of a keyboard check: where to click it and the text it has received so far.
struct TypingTarget
{
    std::function<juce::Point<int>()> point;
    std::function<juce::String()> text;
};

// Clicks go back and forth between the host and the page's field; the keys always follow the
// last click.
inline void checkKeyboardFollowsClicks (const TypingTarget& page, const TypingTarget& host)
{
    const struct
    {
        bool intoPage;
        const char* keys;
        const char* pageAfter;
        const char* hostAfter;
    } steps[] = {
        { false, "ab", "", "ab" },
        { true, "xyz", "xyz", "ab" },
        { false, "cd", "xyz", "abcd" },
        { true, "w", "xyzw", "abcd" },
        { false, "e", "xyzw", "abcde" },
    };
    for (const auto& step : steps)
    {
        clickAt ((step.intoPage ? page : host).point());
        pumpFor (500);
        typeText (step.keys);
        const auto done = [&] { return page.text() == step.pageAfter && host.text() == step.hostAfter; };
        EXPECT_TRUE (pumpUntil (done, 5000)) << "after typing '" << step.keys << "' into the " << (step.intoPage ? "page" : "host")
                                             << ": page holds '" << page.text() << "', host '" << host.text() << "'";
    }
}
} // namespace orvantest
