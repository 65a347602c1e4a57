#pragma once

// Writes "Vidorra.dmp" into the temporary folder when the process receives a
// fatal signal (segmentation fault, bus error, illegal instruction, floating
// point error, abort, trap, bad system call): the signal, the fault address,
// the process id and a backtrace. The file is readable by the user only and a
// link in its place is not followed. The handler runs on an alternate stack,
// uses only async-signal-safe calls and then lets the signal's default action
// end the process, so the crash stays visible to whoever waits for it.
class CrashDumpWriter
{
public:
    // Installs the handler for the whole process; the file path is fixed
    // now ($TMPDIR, else /tmp). Call first thing in main.
    static void install();

    // The dump's path as install() fixed it (empty before).
    static const char *path();
};

// The start-up names for the same job.
inline void installCrashDumpFilter()
{
    CrashDumpWriter::install();
}
