#pragma once

// Runs a program with arguments (no shell) in the current environment and
// collects its exit code and standard output.

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

struct ChildResult
{
    int exitCode = -1; // -1: did not start or did not exit normally
    std::string output;
};

inline ChildResult runChild(const std::string &program, const std::vector<std::string> &arguments)
{
    ChildResult result;
    int out[2];
    if (pipe(out) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}
