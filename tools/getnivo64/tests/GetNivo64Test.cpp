/*
 * Runs the built program as a child process and compares its exit code and output with a table of
 * cases. The settings file and the library's data lie in a sandbox, which the child finds through
 * environment variables set in SetUp.
 */
#include "support/ChildProcess.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace {

// Contains characters of two, three and four UTF-8 bytes, so printing it takes the program through
// those branches of toUtf8. The final line break belongs to the value; the program adds none.
const std::string productXml =
    "<nivovalue type=\"product\"><level name=\"productline\" id=\"Mechanical \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"/></nivovalue>\n";

class GetNivo64Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be set before runChild, as the child inherits the environment of this process.
        sandbox.setEnv("XDG_CONFIG_DIRS", sandbox.path() + "/etc-xdg");
        sandbox.setEnv("NIVO_STANDIN_DATA", sandbox.write("nivo-values.txt",
            "@value /opt/Host/nivoconfig.xml\n" + productXml + "@package\n<NIVO/>\n"));
    }

    // Replaces the settings file, so a case does not see the values of the one before.
    void configure(const std::string &values)
    {
        sandbox.write("etc-xdg/Quorvane/NIVO.conf", "[General]\n" + values);
    }

    Sandbox sandbox;
};

TEST_F(GetNivo64Test, PrintsTheValueOrSaysWhyNot)
{
    const std::string standin = NIVO_STANDIN_LIBRARY;
    const std::string name = "/opt/Host/nivoconfig.xml";
    // Resolves from the working folder, where a library must never be taken from.
    const std::string relativeStandin = std::filesystem::relative(standin).string();
    const struct {
        const char *what;
        std::vector<std::string> arguments;
        std::string configuration; // empty: no settings file
        int exitCode;
        std::string output;
    } cases[] = {
        {"the value", {name}, name + "=" + standin + "\n", 0, productXml},
        {"another letter case", {"/OPT/host/NIVOCONFIG.XML"}, name + "=" + standin + "\n", 0, productXml},
        {"registered in another case", {name}, "/opt/host/NIVOCONFIG.xml=" + standin + "\n", 0, productXml},
        {"no argument", {}, name + "=" + standin + "\n", 1, ""},
        {"two arguments", {name, name}, name + "=" + standin + "\n", 1, ""},
        {"no settings", {name}, "", 1, ""},
        {"no such value", {"/other.xml"}, name + "=" + standin + "\n", 1, ""},
        {"a value of another type", {name}, name + "=@Variant(\\0\\0\\0\\x3\\0\\0\\0\\x5)\n", 1, ""},
        {"a library that does not exist", {name}, name + "=" + sandbox.path() + "/missing.so\n", 0, ""},
        {"a relative library path", {name}, name + "=" + relativeStandin + "\n", 0, ""},
        {"a library without the function", {name}, name + "=" + LIBRARY_WITHOUT_FUNCTION + "\n", 0, ""},
        {"no answer from the library", {"/known/only/here.xml"}, "/known/only/here.xml=" + standin + "\n", 0, ""},
    };
    for (const auto &c : cases) {
        // The file of the previous case would still be there, so having no settings means deleting
        // it.
        if (c.configuration.empty())
            std::filesystem::remove(sandbox.path() + "/etc-xdg/Quorvane/NIVO.conf");
        else
            configure(c.configuration);
        const ChildResult result = runChild(GETNIVO64_PROGRAM, c.arguments);
        // EXPECT rather than ASSERT, so one failing case does not hide the rest; c.what tells
        // which it was. A child that crashed reports -1, which matches no case.
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(result.output, c.output) << c.what;
    }
}

} // namespace
