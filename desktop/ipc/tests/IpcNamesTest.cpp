#include "ipc/IpcNames.h"

#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const std::string &path)
{
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(IpcNames, PipeNamesMapIntoThePrivateRuntimeFolder)
{
    Sandbox sandbox;
    const std::string runtime = sandbox.make("run");
    sandbox.setEnv("XDG_RUNTIME_DIR", runtime);

    const std::string longName(IpcNames::maxSocketPathLength(), 'x');
    const struct {
        std::string pipeName;
        std::string expected; // empty: refused
    } cases[] = {
        {std::string(IpcNames::controlPipeName), runtime + "/com.quorvane.tessaline.control"},
        {"\\\\.\\PIPE\\Other", runtime + "/Other"},
        {"\\\\.\\pipe\\with\\backslash", runtime + "/with\\backslash"},
        {"com.quorvane.tessaline.control", ""},
        {"\\\\.\\pipe\\", ""},
        {"\\\\.\\pipe\\..", ""},
        {"\\\\.\\pipe\\.", ""},
        {"\\\\.\\pipe\\a/../../etc", ""},
        {std::string("\\\\.\\pipe\\a\0b", 12), ""},
        {"\\\\.\\pipe\\" + longName, ""},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_EQ(IpcNames::pipeSocketPath(c.pipeName, &error), c.expected) << c.pipeName;
        EXPECT_EQ(error.empty(), !c.expected.empty()) << c.pipeName << ": " << error;
    }
}

TEST(IpcNames, EventNamesMapToMarkersBesideThePipes)
{
    Sandbox sandbox;
    const std::string runtime = sandbox.make("run");
    sandbox.setEnv("XDG_RUNTIME_DIR", runtime);

    EXPECT_EQ(IpcNames::eventMarkerPath(IpcNames::readyEventName),
              runtime + "/com.quorvane.tessaline.control.event.set");
    // A pipe and an event of one name stay apart.
    EXPECT_NE(IpcNames::eventMarkerPath("same"), IpcNames::pipeSocketPath("\\\\.\\pipe\\same"));
    for (const char *bad : {"", ".", "..", "a/b"})
        EXPECT_EQ(IpcNames::eventMarkerPath(bad), "") << bad;
}

TEST(IpcNames, SemaphoresBelongToTheSession)
{
    Sandbox sandbox;
    const std::string tmp = sandbox.make("tmp", 0777);
    sandbox.setEnv("TMPDIR", tmp);
    const std::string fallback = tmp + "/tessaline-" + std::to_string(geteuid());
    const std::string session = sandbox.make("session", 0700);
    const std::string open = sandbox.make("open", 0755);

    const struct {
        const char *what;
        std::string xdg;     // empty: unset
        std::string display; // empty: unset
        std::string expected;
    } cases[] = {
        {"the session's runtime folder", session, ":5", session + "/app.lock"},
        {"no runtime folder: the display", "", ":5", fallback + "/app@:5.lock"},
        {"a runtime folder others may enter: the display", open, ":5", fallback + "/app@:5.lock"},
        {"the screen of a display is the same session", "", ":5.1", fallback + "/app@:5.lock"},
        {"a remote display", "", "host.example:10.0", fallback + "/app@host.example:10.lock"},
        {"bytes that could leave the folder", "", "../x/:1", fallback + "/app@..%2Fx%2F:1.lock"},
        {"a percent sign stays apart from an escape", "", "%2F:1", fallback + "/app@%252F:1.lock"},
        {"neither: one for the user", "", "", fallback + "/app.lock"},
    };
    for (const auto &c : cases) {
        if (c.xdg.empty())
            sandbox.unsetEnv("XDG_RUNTIME_DIR");
        else
            sandbox.setEnv("XDG_RUNTIME_DIR", c.xdg);
        if (c.display.empty())
            sandbox.unsetEnv("DISPLAY");
        else
            sandbox.setEnv("DISPLAY", c.display);
        std::string error;
        EXPECT_EQ(IpcNames::semaphoreLockPath("app", &error), c.expected) << c.what << ": " << error;
    }
    for (const char *bad : {"", ".", "..", "a/b"})
        EXPECT_EQ(IpcNames::semaphoreLockPath(bad), "") << bad;
}

TEST(IpcNames, RuntimeFolderFallsBackToAPrivateFolderOfTheUser)
{
    Sandbox sandbox;
    const std::string tmp = sandbox.make("tmp", 0777);
    sandbox.setEnv("TMPDIR", tmp);
    const std::string fallback = tmp + "/tessaline-" + std::to_string(geteuid());

    const struct {
        const char *what;
        std::string xdg; // empty: unset
        bool usesXdg;
    } cases[] = {
        {"private runtime folder", sandbox.make("private", 0700), true},
        {"runtime folder others may enter", sandbox.make("open", 0755), false},
        {"relative runtime folder", "run", false},
        {"missing runtime folder", sandbox.path() + "/missing", false},
        {"no runtime folder", "", false},
    };
    for (const auto &c : cases) {
        if (c.xdg.empty())
            sandbox.unsetEnv("XDG_RUNTIME_DIR");
        else
            sandbox.setEnv("XDG_RUNTIME_DIR", c.xdg);
        std::string error;
        EXPECT_EQ(IpcNames::runtimeDirectory(&error), c.usesXdg ? c.xdg : fallback) << c.what << ": " << error;
    }
    EXPECT_EQ(modeOf(fallback), 0700u);
}

TEST(IpcNames, FallbackFolderIsMadePrivateWhenItIsOurs)
{
    Sandbox sandbox;
    const std::string tmp = sandbox.make("tmp", 0777);
    sandbox.setEnv("TMPDIR", tmp);
    sandbox.unsetEnv("XDG_RUNTIME_DIR");
    const std::string fallback = sandbox.make("tmp/tessaline-" + std::to_string(geteuid()), 0755);

    EXPECT_EQ(IpcNames::runtimeDirectory(), fallback);
    EXPECT_EQ(modeOf(fallback), 0700u);
}

TEST(IpcNames, PlantedFallbackFolderIsRefused)
{
    Sandbox sandbox;
    const std::string tmp = sandbox.make("tmp", 0777);
    sandbox.setEnv("TMPDIR", tmp);
    sandbox.unsetEnv("XDG_RUNTIME_DIR");
    const std::string fallback = tmp + "/tessaline-" + std::to_string(geteuid());

    // A link to a folder elsewhere is not followed.
    const std::string elsewhere = sandbox.make("elsewhere", 0700);
    ASSERT_EQ(symlink(elsewhere.c_str(), fallback.c_str()), 0);
    std::string error;
    EXPECT_EQ(IpcNames::runtimeDirectory(&error), "");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(IpcNames::pipeSocketPath(IpcNames::controlPipeName), "");
    unlink(fallback.c_str());

    // A folder of another user is not taken over.
    if (geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    sandbox.make("tmp/tessaline-" + std::to_string(geteuid()), 0700);
    ASSERT_EQ(chown(fallback.c_str(), 65534, 65534), 0);
    EXPECT_EQ(IpcNames::runtimeDirectory(), "");
}

} // namespace
