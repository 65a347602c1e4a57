/*
 * Tests the cutting of a byte stream into messages that end in a NUL. The bytes go straight into
 * the framer's own free space, then received is told how many arrived and hands each completed
 * message to a callback. Bytes without a NUL wait for a later read or for clear.
 */
#include "MessageFramer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Tessaline::MessageFramer;

namespace {

// Feeds the pieces as separate reads, each in as many writes as the free
// space needs, and returns the messages handed out.
std::vector<std::string> frame(const std::vector<std::string> &reads)
{
    MessageFramer framer;
    std::vector<std::string> messages;
    for (const std::string &read : reads) {
        std::size_t done = 0;
        do {
            // A read larger than the free space is split, so the copy can't run past the buffer.
            const std::size_t count = std::min(read.size() - done, framer.spaceSize());
            std::memcpy(framer.space(), read.data() + done, count);
            done += count;
            EXPECT_TRUE(framer.received(count, [&](const char *message) { messages.emplace_back(message); }));
        } while (done < read.size());
    }
    return messages;
}

std::string nul(const std::string &text)
{
    // A literal "\0" would convert to an empty string, so the NUL is built by count.
    return text + std::string(1, '\0');
}

} // namespace

TEST(MessageFramer, CutsTheRecordersBytesIntoMessages)
{
    const std::string state = "MESSAGE\nrecording-state:started\n";
    // More than five times the first buffer, so the message can't fit without growth.
    const std::string longer(5 * MessageFramer::kInitialBytes + 3, 'x');
    const struct {
        const char *name;
        std::vector<std::string> reads;
        std::vector<std::string> expected;
    } cases[] = {
        {"one whole message", {nul(state)}, {state}},
        {"two in one read", {nul("a") + nul("b")}, {"a", "b"}},
        {"one split over reads", {"MESS", "AGE\nrecording", nul("-state:paused\n")}, {"MESSAGE\nrecording-state:paused\n"}},
        {"a NUL alone at the start of a read", {"abc", nul("") + "de", nul("")}, {"abc", "de"}},
        {"empty messages are skipped", {nul("") + nul("") + nul("a") + nul("")}, {"a"}},
        {"a message cut short waits", {nul("a") + "b"}, {"a"}},
        {"longer than the first buffer", {nul(longer) + nul("after")}, {longer, "after"}},
        {"nothing", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frame(c.reads), c.expected) << c.name;
}

// Had the three bytes survived clear, the next message would arrive as "cutwhole".
TEST(MessageFramer, ClearForgetsAMessageCutShort)
{
    MessageFramer framer;
    std::vector<std::string> messages;
    const auto keep = [&](const char *message) { messages.emplace_back(message); };
    std::memcpy(framer.space(), "cut", 3);
    ASSERT_TRUE(framer.received(3, keep));
    framer.clear();
    const std::string next = nul("whole");
    // next.size() includes the NUL that completes the message.
    std::memcpy(framer.space(), next.data(), next.size());
    ASSERT_TRUE(framer.received(next.size(), keep));
    EXPECT_EQ(messages, std::vector<std::string>{"whole"});
}
