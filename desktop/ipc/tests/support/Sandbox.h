/*
 * Gives a test a fresh folder to fill and an environment it can change. setEnv and unsetEnv record
 * a variable's earlier value before touching it, and the destructor puts those values back, then
 * deletes the folder. A variable changed by calling setenv directly is not restored.
 */
#pragma once

// A temporary folder (removed afterwards) and environment variables that are
// restored when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <stdlib.h>

class Sandbox
{
public:
    Sandbox()
    {
        // mkdtemp replaces the X's in place, so it needs a writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "ipc-test-XXXXXX").string();
        folder = mkdtemp(pattern.data());
    }

    ~Sandbox()
    {
        for (const auto &[name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    const std::string &path() const { return folder; }

    std::string make(const std::string &relative, int mode = 0700) const
    {
        const std::string full = folder + "/" + relative;
        std::filesystem::create_directories(full);
        // Sets the exact mode whatever the umask, on the last folder only: make("a/b", 0755)
        // leaves a new "a" with default permissions.
        std::filesystem::permissions(full, static_cast<std::filesystem::perms>(mode));
        return full;
    }

    std::string write(const std::string &relative, const std::string &content) const
    {
        const std::string full = folder + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }

    void setEnv(const std::string &name, const std::string &value)
    {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }

    void unsetEnv(const std::string &name)
    {
        remember(name);
        unsetenv(name.c_str());
    }

private:
    void remember(const std::string &name)
    {
        // Keeps the first value: after setting A to 1 and then 2, the one from before both
        // returns. nullopt means it was unset.
        if (saved.count(name))
            return;
        const char *value = std::getenv(name.c_str());
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::string folder;
    std::map<std::string, std::optional<std::string>> saved;
};
