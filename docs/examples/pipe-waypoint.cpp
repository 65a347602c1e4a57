// Speaks the recorder's pipe directly, without the capture-event library:
// says who it is, asks for the recording state and, while the recorder
// records, sends one waypoint named NAME. Prints every frame it sends (">")
// and every reply ("<"), each line of a frame on a line of its own and the
// NUL byte that ends the frame as "[NUL]".
//   pipe-waypoint NAME
//
// The pipe is a Unix socket, "com.quorvane.tessaline.control" in the user's
// runtime folder ($XDG_RUNTIME_DIR, else ${TMPDIR:-/tmp}/tessaline-UID, or
// ${XDG_CACHE_HOME:-~/.cache}/tessaline-UID-HOSTNAME when that name is taken). A
// frame is UTF-8 text ended by one NUL byte: a command line, header lines
// "key:value", and after an empty line a body. A frame with the header
// "receipt" is answered by a frame of the same form.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

int pipeSocket = -1;

void show(const char *direction, const std::string &frame)
{
    std::size_t start = 0;
    while (start < frame.size()) {
        const std::size_t end = frame.find('\n', start);
        const std::string line = frame.substr(start, end - start);
        std::printf("%s%s%s\n", direction, line.empty() ? "" : " ", line.c_str());
        start = end == std::string::npos ? frame.size() : end + 1;
    }
    std::printf("%s [NUL]\n", direction);
}

// Sends one frame and reads the recorder's reply: the bytes up to its NUL.
std::string exchange(const std::string &frame)
{
    show(">", frame);
    const std::string bytes = frame + '\0';
    if (write(pipeSocket, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        return std::string();
    std::string reply;
    char byte;
    while (read(pipeSocket, &byte, 1) == 1 && byte != '\0')
        reply += byte;
    show("<", reply);
    return reply;
}

std::string escaped(const char *text)
{
    std::string xml;
    for (; *text; ++text) {
        switch (*text) {
        case '&': xml += "&amp;"; break;
        case '<': xml += "&lt;"; break;
        case '>': xml += "&gt;"; break;
        case '"': xml += "&quot;"; break;
        default: xml += *text;
        }
    }
    return xml;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s NAME\n", argv[0]);
        return 2;
    }
    std::string folder;
    const std::string uid = std::to_string(getuid());
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        folder = runtime;
    else if (const char *temporary = std::getenv("TMPDIR"); temporary && *temporary)
        folder = std::string(temporary) + "/tessaline-" + uid;
    else
        folder = "/tmp/tessaline-" + uid;
    // Anyone may make that name first in a shared temporary folder: when it
    // is not a folder of this user, the recorder uses one in the user's cache
    // folder instead (a host name of letters, digits and ".:_-" taken as is).
    struct stat info {};
    if (!(runtime && *runtime) && lstat(folder.c_str(), &info) == 0
        && (!S_ISDIR(info.st_mode) || info.st_uid != getuid())) {
        std::string cache;
        if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
            cache = xdg;
        else if (const char *home = std::getenv("HOME"); home && *home)
            cache = std::string(home) + "/.cache";
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        folder = cache + "/tessaline-" + uid + "-" + host;
    }
    const std::string path = folder + "/com.quorvane.tessaline.control";

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return 1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    pipeSocket = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(pipeSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "no recorder listens on %s\n", path.c_str());
        return 1;
    }

    // The process id must be this process's own (the recorder asks the
    // system who is at the other end): it identifies the program, and only
    // waypoints of an identified program are kept.
    const std::string processId = std::to_string(getpid());
    if (exchange("CONNECT\nreceipt:1\nprocess-id:" + processId + "\n") != "CONNECTED\nreceipt-id:1\n")
        return 1;
    const std::string state = exchange("SEND\nreceipt:2\nquery:recording-state\n");
    const bool recording = state.find("\nrecording-state:started\n") != std::string::npos
                           || state.find("\nrecording-state:paused\n") != std::string::npos
                           || state.find("\nrecording-state:resumed\n") != std::string::npos;
    if (!recording) {
        std::fprintf(stderr, "the recorder is not recording\n");
        return 1;
    }

    // The waypoint's time is the monotonic clock in milliseconds, the clock
    // of the recorder's own time stamps.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::string milliseconds = std::to_string(now.tv_sec * 1000LL + now.tv_nsec / 1000000);
    const std::string waypoint = "<waypoint category=\"Tools\" timestamp=\"" + milliseconds + "\">\n"
                                 "<attributes>\n"
                                 "<attribute name=\"CommandName\" value=\"" + escaped(argv[1]) + "\"/>\n"
                                 "</attributes>\n"
                                 "</waypoint>\n";
    if (exchange("SEND\nreceipt:3\nreport:waypoint\n\n" + waypoint) != "RECEIPT\nreceipt-id:3\n")
        return 1;
    exchange("DISCONNECT\nreceipt:4\n");
    close(pipeSocket);
    return 0;
}
