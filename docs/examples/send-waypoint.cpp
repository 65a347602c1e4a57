// Sends one waypoint to the running recorder through the capture-event
// library, the way an add-in reports what the user did in its host.
//   send-waypoint NAME
// The recorder keeps a program's waypoints only while it records: this waits
// up to ten seconds for a recording, sends a command waypoint named NAME and
// ends. Exit code 0 when it was sent.
#include <tessaline/Facade.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s NAME\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_ALL, ""); // argv's text is in the locale's encoding
    std::wstring name(std::mbstowcs(nullptr, argv[1], 0) + 1, L'\0');
    if (std::mbstowcs(name.data(), argv[1], name.size()) == std::size_t(-1)) {
        std::fprintf(stderr, "the name is not text of this locale\n");
        return 2;
    }
    name.resize(std::wcslen(name.c_str()));

    // Connects to the recorder in this user's runtime folder; when none runs
    // there, the library starts one (the command scripts/install-local set).
    if (Tessaline::Facade::initialize() != Tessaline::NoError) {
        std::fprintf(stderr, "the library could not reach the recorder\n");
        return 1;
    }
    // The library hears the recording state once it is connected.
    for (int i = 0; i < 100 && !Tessaline::Facade::isCapturing(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!Tessaline::Facade::isCapturing()) {
        std::fprintf(stderr, "the recorder is not recording\n");
        Tessaline::Facade::cleanup();
        return 1;
    }

    // A waypoint belongs to the caller until waypointReached, which sends it
    // and destroys it.
    Tessaline::Waypoint *waypoint = Tessaline::Facade::Waypoints::commandEntered(name.c_str());
    const Tessaline::Error sent = Tessaline::Facade::waypointReached(waypoint);
    Tessaline::Facade::cleanup();
    if (sent != Tessaline::NoError) {
        std::fprintf(stderr, "not sent (error %d)\n", int(sent));
        return 1;
    }
    std::printf("sent waypoint %s\n", argv[1]);
    return 0;
}
