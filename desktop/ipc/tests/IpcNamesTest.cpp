/*
 * Pins down how names become paths for pipes, events, semaphores and desktop files, and which
 * folder those paths lie in. Each test points the environment at folders in a sandbox, asks
 * IpcNames for a path and compares it with one built by hand. The later tests turn to the choice
 * of folder itself: a private XDG_RUNTIME_DIR first, then a per-user folder under TMPDIR, then one
 * under the home's cache.
 */
#include "ipc/IpcNames.h"

#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the entry itself, not what a link points to. A missing path gives 0 because info starts
// zeroed, so comparing with 0700 also proves that the folder exists.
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

    // This name alone fills the socket path limit, so with the folder in front of it the path must
    // be refused.
    const std::string longName(IpcNames::maxSocketPathLength(), 'x');
    // The prefix matches without regard to case and is required; a backslash after it is an
    // ordinary character. The name with a zero byte is given its length, 9 for the prefix and 3
    // for the rest, since a plain literal would end at the zero.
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
        // An error text must come with a refusal and must be absent on success.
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
    // These either name a folder or reach into another one. Refusal is an empty path, here without
    // an error pointer to fill.
    for (const char *bad : {"", ".", "..", "a/b"})
        EXPECT_EQ(IpcNames::eventMarkerPath(bad), "") << bad;
}

TEST(IpcNames, SemaphoresBelongToTheSession)
{
    Sandbox sandbox;
    const std::string tmp = sandbox.make("tmp", 0777);
    sandbox.setEnv("TMPDIR", tmp);
    // The fallback's name carries the effective user id, so users sharing one temporary folder get
    // different names.
    const std::string fallback = tmp + "/tessaline-" + std::to_string(geteuid());
    const std::string session = sandbox.make("session", 0700);
    const std::string open = sandbox.make("open", 0755);

    // In the session's own folder the lock needs no display in its name; in the shared fallback
    // the display tells sessions apart. The screen number is dropped, so ":5.1" gives ":5". A
    // slash becomes "%2F" and a percent sign "%25", so the display "%2F:1" gives "%252F:1" and
    // cannot collide with "/:1".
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
        // Both variables are set or unset for each case, so nothing carries over from the case
        // before or from the environment the tests run in.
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

    // XDG_RUNTIME_DIR counts only when it is an absolute path to an existing folder closed to
    // others; each of the remaining cases must end in the fallback, not in an error.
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
    // The sandbox did not make this folder, so its mode is the one runtimeDirectory() gave it.
    EXPECT_EQ(modeOf(fallback), 0700u);
}

TEST(IpcNames, FallbackFolderIsMadePrivateWhenItIsOurs)
{
    Sandbox sandbox;
    const std::string tmp = sandbox.make("tmp", 0777);
    sandbox.setEnv("TMPDIR", tmp);
    sandbox.unsetEnv("XDG_RUNTIME_DIR");
    // The folder exists beforehand with mode 0755 and belongs to the user running the test, so it
    // is expected to be tightened to 0700 and used, not passed over.
    const std::string fallback = sandbox.make("tmp/tessaline-" + std::to_string(geteuid()), 0755);

    EXPECT_EQ(IpcNames::runtimeDirectory(), fallback);
    EXPECT_EQ(modeOf(fallback), 0700u);
}

// Anyone may make the fallback folder's name first in a shared temporary
// folder: such a folder is never used, and one in the user's own cache folder
// serves the recorder and its clients instead.
TEST(IpcNames, APlantedFallbackFolderIsPassedOverForOneInTheHome)
{
    Sandbox sandbox;
    const std::string tmp = sandbox.make("tmp", 0777);
    sandbox.setEnv("TMPDIR", tmp);
    sandbox.unsetEnv("XDG_RUNTIME_DIR");
    sandbox.unsetEnv("XDG_CACHE_HOME");
    sandbox.setEnv("DISPLAY", ":7");
    const std::string home = sandbox.path() + "/home";
    sandbox.setEnv("HOME", home);
    const std::string planted = tmp + "/tessaline-" + std::to_string(geteuid());
    // One byte less than the buffer is offered below, so the last zero stays and the name is
    // terminated even if it is cut short.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // The host name in the folder's name keeps machines that share one home apart.
    const std::string instead = home + "/.cache/tessaline-" + std::to_string(geteuid()) + "-" + host;
    const std::string elsewhere = sandbox.make("elsewhere", 0700);

    const struct {
        const char *what;
        bool needsRoot;
        std::function<bool()> plant;
    } cases[] = {
        {"a link to a folder elsewhere", false, [&] { return symlink(elsewhere.c_str(), planted.c_str()) == 0; }},
        {"a plain file", false, [&] { return !sandbox.write("tmp/tessaline-" + std::to_string(geteuid()), "x").empty(); }},
        {"a folder of another user", true,
         [&] { return mkdir(planted.c_str(), 0777) == 0 && chown(planted.c_str(), 65534, 65534) == 0; }},
    };
    for (const auto &c : cases) {
        if (c.needsRoot && geteuid() != 0)
            continue; // handing a folder to another user needs root
        // Both are cleared for each case: symlink() and mkdir() fail on a name that exists, and
        // the home must be absent for the check of its mode to see a newly made one. Removing the
        // planted link leaves its target alone.
        std::filesystem::remove_all(planted);
        std::filesystem::remove_all(home);
        ASSERT_TRUE(c.plant()) << c.what;
        std::string error;
        EXPECT_EQ(IpcNames::runtimeDirectory(&error), instead) << c.what << ": " << error;
        EXPECT_EQ(modeOf(instead), 0700u) << c.what;
        EXPECT_EQ(modeOf(home), 0700u) << c.what << ": the home made for it is private too";
        // Every kind of path must move to the same replacement folder, or processes would look for
        // each other in different places. The lock carries the display here because this folder is
        // not the session's own.
        EXPECT_EQ(IpcNames::pipeSocketPath(IpcNames::controlPipeName), instead + "/com.quorvane.tessaline.control")
            << c.what;
        EXPECT_EQ(IpcNames::eventMarkerPath(IpcNames::readyEventName),
                  instead + "/com.quorvane.tessaline.control.event.set") << c.what;
        EXPECT_EQ(IpcNames::semaphoreLockPath("app"), instead + "/app@:7.lock") << c.what;
        EXPECT_EQ(IpcNames::desktopFilePath("app", ".instance"), instead + "/app@:7.instance") << c.what;
        struct stat info {};
        // lstat() looks at a planted link itself, whose owner is the user; only the root case
        // expects the foreign owner 65534.
        EXPECT_TRUE(lstat(planted.c_str(), &info) == 0 && info.st_uid == (c.needsRoot ? 65534u : geteuid()))
            << c.what << ": the planted one is left as it was";
    }

    // The home's folder is refused in turn when it is not the user's own.
    std::filesystem::remove_all(instead);
    // The planted entry of the last case still blocks the temporary folder. The link's target is
    // the user's own folder with mode 0700, so it is the link that gets refused, and no folder is
    // left to fall back on.
    ASSERT_EQ(symlink(elsewhere.c_str(), instead.c_str()), 0);
    std::string error;
    EXPECT_EQ(IpcNames::runtimeDirectory(&error), "");
    EXPECT_NE(error.find(instead), std::string::npos) << error;
}

// What belongs to one desktop of the user lies in the runtime folder under
// the desktop's name, whether or not the folder is the session's own.
TEST(IpcNames, DesktopFilesAreKeptApartByTheDisplay)
{
    Sandbox sandbox;
    const std::string tmp = sandbox.make("tmp", 0777);
    sandbox.setEnv("TMPDIR", tmp);
    const std::string fallback = tmp + "/tessaline-" + std::to_string(geteuid());
    const std::string session = sandbox.make("session", 0700);
    // Unlike the semaphore's lock, these files carry the display even in the session's own folder:
    // ":6.0" gives "app@:6.instance". Without a display the name has no such part.
    const struct {
        std::string xdg;     // empty: unset
        std::string display; // empty: unset
        std::string expected;
    } cases[] = {
        {session, ":5", session + "/app@:5.instance"},
        {session, ":6.0", session + "/app@:6.instance"},
        {"", ":5", fallback + "/app@:5.instance"},
        {session, "", session + "/app.instance"},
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
        EXPECT_EQ(IpcNames::desktopFilePath("app", ".instance"), c.expected) << c.xdg << " " << c.display;
    }
    // The name and the suffix are both checked, since a slash in either would lead out of the
    // folder.
    EXPECT_EQ(IpcNames::desktopFilePath("a/b", ".instance"), "");
    EXPECT_EQ(IpcNames::desktopFilePath("app", "/x"), "");
}

} // namespace
