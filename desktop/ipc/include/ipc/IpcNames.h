#pragma once

// Where the recorder's named endpoints live on this platform. Pipe and event
// names keep their Windows spelling in settings and frames; this module maps
// them to a Unix socket and a marker file in the user's private runtime
// folder, so that the recorder and the library always agree.
// Plain functions without state: any thread may call them.

#include <string>
#include <string_view>

namespace IpcNames {

// The recorder's pipe and ready event, as published and as the library's
// defaults.
inline constexpr std::string_view controlPipeName = "\\\\.\\pipe\\com.quorvane.tessaline.control";
inline constexpr std::string_view readyEventName = "com.quorvane.tessaline.control.event";

// The prefix every pipe name carries ("\\.\pipe\").
inline constexpr std::string_view pipePrefix = "\\\\.\\pipe\\";

// The suffix of an event's marker file; it keeps events and pipes of the same
// name apart, as Windows keeps them in separate namespaces.
inline constexpr std::string_view eventMarkerSuffix = ".set";

// The suffix of a semaphore's lock file.
inline constexpr std::string_view semaphoreLockSuffix = ".lock";

// A pipe client gives a frame up when the recorder takes none of its bytes
// for this long, so that a recorder that stops reading never freezes the
// program that reports to it.
inline constexpr int pipeWriteTimeoutMs = 5000;

// The user's private runtime folder: $XDG_RUNTIME_DIR when it is a folder of
// this user that nobody else may enter, otherwise "tessaline-<uid>" under the
// temporary folder ($TMPDIR or /tmp), created with mode 0700. A folder of that
// name that belongs to someone else (or is a link, or others may enter and it
// cannot be made private) is refused, and "tessaline-<uid>-<host>" in the
// user's cache folder ($XDG_CACHE_HOME, else ~/.cache) serves instead, so that
// nobody can keep the recorder and its clients from meeting. Empty on failure,
// with the reason in *error.
std::string runtimeDirectory(std::string *error = nullptr);

// "\\.\pipe\NAME" (prefix compared without regard to case) -> the socket path
// "<runtime folder>/NAME". Empty when the name has no prefix, names no single
// file (empty, ".", "..", a '/' or a NUL), the path exceeds what a Unix socket
// address can hold, or the runtime folder is unusable.
std::string pipeSocketPath(std::string_view pipeName, std::string *error = nullptr);

// An event name -> its marker file "<runtime folder>/NAME.set". Empty when the
// name names no single file or the runtime folder is unusable.
std::string eventMarkerPath(std::string_view eventName, std::string *error = nullptr);

// A semaphore name -> its lock file, one for each session of the user, as
// Windows keeps such names in the session's namespace: "<runtime
// folder>/NAME.lock" when $XDG_RUNTIME_DIR is the session's own private
// folder. Without one the session is told by its X display ($DISPLAY, the
// screen number left out): "<fallback folder>/NAME@DISPLAY.lock", or
// "<fallback folder>/NAME.lock", one per user, when there is no display
// either. Bytes of the display other than letters, digits and ".:_-" are
// written as %XX. Empty when the name names no single file or the folder is
// unusable.
std::string semaphoreLockPath(std::string_view semaphoreName, std::string *error = nullptr);

// A file of one desktop of the user: "<runtime folder>/NAME@DISPLAY<suffix>"
// (the display as for the lock), or "<runtime folder>/NAME<suffix>" without a
// display. A runtime folder may serve several desktops of one user; what
// belongs to one desktop (its running recorder, say) is kept apart by this.
// Empty when the name names no single file or the folder is unusable.
std::string desktopFilePath(std::string_view name, std::string_view suffix, std::string *error = nullptr);

// Longest socket path a Unix socket address holds (without the NUL).
std::size_t maxSocketPathLength();

} // namespace IpcNames
