#include "capture/InputEventRings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Stored = InputEventRings::Stored;

// The drained sequence as "m<type>@<ticks>" and "k<type>:<vk>@<ticks>".
std::vector<std::string> drainAll(InputEventRings &rings)
{
    std::vector<std::string> out;
    rings.drain(
        [&](const InputEventRings::MouseEntry &e) {
            out.push_back("m" + std::to_string(e.type) + "@" + std::to_string(e.ticks));
        },
        [&](const InputEventRings::KeyEntry &e) {
            out.push_back("k" + std::to_string(e.type) + ":" + std::to_string(e.record.vkCode) + "@"
                          + std::to_string(e.ticks));
        });
    return out;
}

LowLevelInputHooks::KeyRecord key(quint32 vk)
{
    LowLevelInputHooks::KeyRecord r;
    r.vkCode = vk;
    return r;
}

LowLevelInputHooks::MouseRecord wheel(int delta)
{
    LowLevelInputHooks::MouseRecord r;
    r.mouseData = quint32(quint16(qint16(delta))) << 16;
    return r;
}

TEST(InputEventRings, DrainMergesBothRingsInTimeOrderMouseFirstOnTies)
{
    struct Case
    {
        const char *name;
        std::vector<int64_t> mouseTicks;
        std::vector<int64_t> keyTicks;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"interleaved", {10, 30}, {20, 40}, {"m2@10", "k10:65@20", "m2@30", "k10:65@40"}},
        {"equal ticks", {10}, {10}, {"m2@10", "k10:65@10"}},
        {"mouse only", {5, 6}, {}, {"m2@5", "m2@6"}},
        {"keys only", {}, {7, 8}, {"k10:65@7", "k10:65@8"}},
        {"keys before mouse", {50}, {1, 2}, {"k10:65@1", "k10:65@2", "m2@50"}},
        {"nothing", {}, {}, {}},
    };
    for (const Case &c : cases) {
        InputEventRings rings;
        for (int64_t t : c.mouseTicks)
            rings.storeMouseMessage(HookMessage::LeftButtonDown, LowLevelInputHooks::MouseRecord(), t);
        for (int64_t t : c.keyTicks) {
            rings.storeKeyMessage(HookMessage::KeyDown, key(65), t);
            rings.clearKeyDownTable(); // the same key again counts as a new press here
        }
        EXPECT_EQ(drainAll(rings), c.expected) << c.name;
    }
}

TEST(InputEventRings, MessagesBecomeTheLogsEventTypes)
{
    struct Case
    {
        quint32 message;
        LowLevelInputHooks::MouseRecord record;
        Stored stored;
        quint32 type;
    };
    const Case cases[] = {
        {HookMessage::LeftButtonDown, {}, Stored::First, 2},
        {HookMessage::LeftButtonUp, {}, Stored::First, 3},
        {HookMessage::RightButtonDown, {}, Stored::First, 4},
        {HookMessage::RightButtonUp, {}, Stored::First, 5},
        {HookMessage::MiddleButtonDown, {}, Stored::First, 6},
        {HookMessage::MiddleButtonUp, {}, Stored::First, 7},
        {HookMessage::MouseWheel, wheel(120), Stored::First, 8},
        {HookMessage::MouseWheel, wheel(0), Stored::First, 9},
        {HookMessage::MouseWheel, wheel(-120), Stored::First, 9},
        {HookMessage::MouseHorizontalWheel, wheel(120), Stored::Nothing, 0},
        {HookMessage::ExtraButtonDown, {}, Stored::Nothing, 0},
        {HookMessage::KeyDown, {}, Stored::Nothing, 0},
    };
    for (const Case &c : cases) {
        InputEventRings rings;
        EXPECT_EQ(rings.storeMouseMessage(c.message, c.record, 1), c.stored) << c.message;
        quint32 type = 0;
        rings.drain([&](const InputEventRings::MouseEntry &e) { type = e.type; },
                    [](const InputEventRings::KeyEntry &) {});
        EXPECT_EQ(type, c.type) << c.message;
    }
}

TEST(InputEventRings, AHeldKeyGivesOneDownAndOneUp)
{
    InputEventRings rings;
    EXPECT_EQ(rings.storeKeyMessage(HookMessage::KeyDown, key(65), 1), Stored::First);
    EXPECT_EQ(rings.storeKeyMessage(HookMessage::KeyDown, key(65), 2), Stored::Nothing);
    EXPECT_EQ(rings.storeKeyMessage(HookMessage::SysKeyDown, key(65), 3), Stored::Nothing);
    EXPECT_EQ(rings.storeKeyMessage(HookMessage::KeyUp, key(65), 4), Stored::Queued);
    EXPECT_EQ(rings.storeKeyMessage(HookMessage::SysKeyDown, key(65), 5), Stored::Queued);
    EXPECT_EQ(rings.storeKeyMessage(HookMessage::SysKeyUp, key(65), 6), Stored::Queued);
    // A key held before the capture started logs only its release.
    EXPECT_EQ(rings.storeKeyMessage(HookMessage::KeyUp, key(66), 7), Stored::Queued);
    EXPECT_EQ(rings.storeKeyMessage(HookMessage::KeyDown, key(256), 8), Stored::Nothing);
    const std::vector<std::string> expected = {"k10:65@1", "k11:65@4", "k10:65@5", "k11:65@6", "k11:66@7"};
    EXPECT_EQ(drainAll(rings), expected);
}

TEST(InputEventRings, AFullRingDropsTheNewestAndCountsIt)
{
    InputEventRings rings;
    for (int i = 0; i < InputEventRings::RingSize - 1; ++i)
        ASSERT_NE(rings.storeMouseMessage(HookMessage::LeftButtonDown, LowLevelInputHooks::MouseRecord(), i), Stored::Dropped) << i;
    EXPECT_EQ(rings.storeMouseMessage(HookMessage::LeftButtonUp, LowLevelInputHooks::MouseRecord(), 1000), Stored::Dropped);
    EXPECT_EQ(rings.storeMouseMessage(HookMessage::LeftButtonUp, LowLevelInputHooks::MouseRecord(), 1001), Stored::Dropped);

    // The key ring fills on its own; a dropped key-down leaves the key up.
    for (int i = 0; i < InputEventRings::RingSize - 1; ++i)
        rings.storeKeyMessage(HookMessage::KeyUp, key(70), 2000 + i);
    EXPECT_EQ(rings.storeKeyMessage(HookMessage::KeyDown, key(71), 3000), Stored::Dropped);
    EXPECT_EQ(rings.takeDroppedCount(), 3u);
    EXPECT_EQ(rings.takeDroppedCount(), 0u);

    const std::vector<std::string> drained = drainAll(rings);
    ASSERT_EQ(drained.size(), size_t(2 * (InputEventRings::RingSize - 1)));
    EXPECT_EQ(drained.front(), "m2@0");
    EXPECT_EQ(drained[InputEventRings::RingSize - 2], "m2@254");
    EXPECT_EQ(drained.back(), "k11:70@2254");
    EXPECT_EQ(rings.storeKeyMessage(HookMessage::KeyDown, key(71), 4000), Stored::First);
}

TEST(InputEventRings, RingsWrapAroundAcrossDrains)
{
    InputEventRings rings;
    int64_t ticks = 0;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 200; ++i)
            rings.storeMouseMessage(HookMessage::RightButtonDown, LowLevelInputHooks::MouseRecord(), ticks++);
        const std::vector<std::string> drained = drainAll(rings);
        ASSERT_EQ(drained.size(), 200u) << round;
        EXPECT_EQ(drained.front(), "m4@" + std::to_string(ticks - 200)) << round;
    }
    EXPECT_EQ(rings.takeDroppedCount(), 0u);
}

} // namespace
