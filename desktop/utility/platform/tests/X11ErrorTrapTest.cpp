#include "platform/X11ErrorTrap.h"

#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <X11/Xlib.h>

namespace {

// An id of this connection's own that names nothing yet: every request
// about it fails.
Window missingWindow(Display *display)
{
    return Window(XAllocID(display));
}

// A request that fails without a reply (its error comes whenever the server
// gets to it) and one whose reply carries the error.
void mapMissingWindow(Display *display)
{
    XMapWindow(display, missingWindow(display));
}

void queryMissingWindow(Display *display)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(display, missingWindow(display), &attributes);
}

void queryRootWindow(Display *display)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
}

void nothing(Display *) {}

} // namespace

// Each error is seen by the trap whose requests caused it, and by no other:
// neither a trap that opens after a failing request that was not answered
// yet, nor one that opens after a trap whose failing request went out last.
TEST(X11ErrorTrapTest, EachErrorIsSeenByTheTrapOfItsRequest)
{
    VIDORRA_REQUIRE_DISPLAY();
    struct Case {
        const char *name;
        std::function<void(Display *)> before;    // outside any trap
        std::function<void(Display *)> earlier;   // in a trap that closes before the checked one
        std::function<void(Display *)> inside;    // in the checked trap
        bool failed;
    };
    const Case cases[] = {
        {"failing request without a reply", nothing, nothing, mapMissingWindow, true},
        {"failing request with a reply", nothing, nothing, queryMissingWindow, true},
        {"failing request without a reply, then one that succeeds", nothing, nothing,
         [](Display *display) {
             mapMissingWindow(display);
             queryRootWindow(display);
         },
         true},
        {"request that succeeds", nothing, nothing, queryRootWindow, false},
        {"unanswered failing request before the trap", mapMissingWindow, nothing, queryRootWindow, false},
        {"failing request with a reply before the trap", queryMissingWindow, nothing, queryRootWindow, false},
        {"failing request without a reply at the end of the trap before", nothing, mapMissingWindow, queryRootWindow,
         false},
        {"failing request without a reply at the end of the trap before, nothing inside", nothing, mapMissingWindow,
         nothing, false},
    };
    X11ErrorTrap::installHandler();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Display *display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        c.before(display);
        {
            X11ErrorTrap earlier(display);
            c.earlier(display);
        }
        {
            X11ErrorTrap trap(display);
            c.inside(display);
            EXPECT_EQ(trap.failed(), c.failed);
            EXPECT_EQ(trap.errorCode(), c.failed ? BadWindow : 0);
        }
        XCloseDisplay(display);
    }
}

// An inner trap keeps its errors from the outer one; the outer one still sees
// its own, made before the inner trap opened.
TEST(X11ErrorTrapTest, NestedTrapsKeepTheirErrorsApart)
{
    VIDORRA_REQUIRE_DISPLAY();
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    {
        X11ErrorTrap outer(display);
        {
            X11ErrorTrap inner(display);
            queryMissingWindow(display);
            EXPECT_TRUE(inner.failed());
        }
        EXPECT_FALSE(outer.failed());
    }
    {
        X11ErrorTrap outer(display);
        mapMissingWindow(display);
        {
            X11ErrorTrap inner(display);
            queryRootWindow(display);
            EXPECT_FALSE(inner.failed());
        }
        EXPECT_TRUE(outer.failed());
    }
    XCloseDisplay(display);
}

// A trap around calls whose last request was answered adds no request of its
// own: the capture thread and the application watcher make several such
// calls per frame and per poll, and each extra round trip wakes the server
// and the caller.
TEST(X11ErrorTrapTest, AnsweredRequestsNeedNoRoundTripOfTheTrap)
{
    VIDORRA_REQUIRE_DISPLAY();
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSync(display, False);
    unsigned long before = NextRequest(display);
    queryRootWindow(display);
    const unsigned long queryRequests = NextRequest(display) - before;
    before = NextRequest(display);
    {
        X11ErrorTrap trap(display);
        queryRootWindow(display);
        EXPECT_FALSE(trap.failed());
    }
    EXPECT_EQ(NextRequest(display) - before, queryRequests) << "the query's own requests alone";
    {
        X11ErrorTrap trap(display);
        mapMissingWindow(display);
        EXPECT_TRUE(trap.failed()) << "an unanswered request is still waited for";
    }
    XCloseDisplay(display);
}
