#pragma once

// Writes a crash report "Vidorra-<seconds since 1970>-<process id>.dmp" into
// the user's private runtime folder (IpcNames::runtimeDirectory) when the
// process receives a fatal signal (segmentation fault, bus error, illegal
// instruction, floating point error, abort, trap, bad system call): the
// signal, the fault address, the process id and a backtrace. The file is made
// new, readable by the user only; whatever already lies under its name is left
// alone. The handler runs on an alternate stack, uses only async-signal-safe
// calls and then lets the signal's default action end the process, so the
// crash stays visible to whoever waits for it.
class CrashDumpWriter
{
public:
    // Installs the handler for the whole process; the folder is fixed now
    // (no report is written when there is none). Call first thing in main.
    static void install();

    // The reports' folder as install() fixed it (empty before).
    static const char *folder();
};

// The start-up names for the same job.
inline void installCrashDumpFilter()
{
    CrashDumpWriter::install();
}
