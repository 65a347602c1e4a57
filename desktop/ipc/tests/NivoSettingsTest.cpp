/*
 * Feeds small files to the settings reader and checks which values it finds, which file it picks
 * and what it refuses to open. Files and environment belong to a sandbox made anew in each test.
 */
#include "ipc/NivoSettings.h"

#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace {

TEST(NivoSettings, FindsTextValuesWithoutRegardToCase)
{
    Sandbox sandbox;
    // Mixes the forms the parser must tell apart: a value before the first header, a Windows line
    // end, quotes around a space, typed values, lines without a name or an equals sign, and a
    // section to skip between two stretches of values.
    const std::string path = sandbox.write("NIVO.conf",
        "# product identification\n"
        "/opt/Host/nivoconfig.xml = /opt/nivo/libnivo.so\r\n"
        "Library=\"/opt/nivo dir/libnivo.so\"\n"
        "counter=@Variant(\\0\\0\\0\\x3\\0\\0\\0\\x5)\n"
        "bytes=@ByteArray(abc)\n"
        "mail=@home\n"
        "no equals sign\n"
        "=no name\n"
        "[Other]\n"
        "hidden=/elsewhere.so\n"
        "[General]\n"
        "late=/late.so\n"
        "dup=/first.so\n"
        "DUP=/second.so\n");
    NivoSettings settings;
    ASSERT_TRUE(settings.openFile(path));

    const struct {
        const char *name;
        std::optional<std::string> expected;
    } cases[] = {
        {"/opt/host/NIVOCONFIG.XML", "/opt/nivo/libnivo.so"},
        {"library", "/opt/nivo dir/libnivo.so"},
        {"counter", std::nullopt},  // a number, not text
        {"bytes", std::nullopt},    // binary data, not text
        {"mail", "@home"},          // only "@Type(" marks a typed value
        {"hidden", std::nullopt},   // outside the values' section
        {"late", "/late.so"},
        {"dup", "/first.so"},       // the first match wins
        {"/opt/host", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settings.findText(c.name), c.expected) << c.name;
}

TEST(NivoSettings, LocatesTheFirstFileAlongTheConfigurationFolders)
{
    Sandbox sandbox;
    const std::string first = sandbox.make("first");
    const std::string second = sandbox.make("second");
    sandbox.write("second/Quorvane/NIVO.conf", "name=/second.so\n");
    sandbox.setEnv("XDG_CONFIG_DIRS", "relative:" + first + ":" + second);

    // The relative entry is skipped and the first folder holds no file yet, so the second one wins
    // until the next write.
    EXPECT_EQ(NivoSettings::locate(), second + "/Quorvane/NIVO.conf");
    sandbox.write("first/Quorvane/NIVO.conf", "name=/first.so\n");
    NivoSettings settings;
    ASSERT_TRUE(settings.open());
    EXPECT_EQ(settings.findText("NAME"), "/first.so");

    sandbox.setEnv("XDG_CONFIG_DIRS", sandbox.path() + "/none");
    EXPECT_EQ(NivoSettings::locate(), "");
    EXPECT_FALSE(settings.open());
    // The object still held the entry from the successful open, so this shows that a failed one
    // clears it.
    EXPECT_TRUE(settings.values().empty());
}

TEST(NivoSettings, RefusesWhatIsNoBoundedRegularFile)
{
    Sandbox sandbox;
    // Eight bytes over the limit: the first line's length on top of maxFileBytes.
    const std::string big = sandbox.write("big.conf", "a=/a.so\n" + std::string(NivoSettings::maxFileBytes, '#'));
    NivoSettings settings;
    EXPECT_FALSE(settings.openFile(big));
    EXPECT_FALSE(settings.openFile(sandbox.make("folder.conf")));
    // A device that never ends; it is refused by its type before anything is read.
    EXPECT_FALSE(settings.openFile("/dev/zero"));
    EXPECT_FALSE(settings.openFile(sandbox.path() + "/missing.conf"));
}

} // namespace
