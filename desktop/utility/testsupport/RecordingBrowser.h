#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in browser for the tests: an executable "xdg-open" put first in
// PATH that appends every address it is given to a file, one per line. The
// desktop services pick their browser once per process, so a test program
// makes this before anything opens an address. GUI thread of the test.
class RecordingBrowser
{
public:
    RecordingBrowser();
    ~RecordingBrowser();

    bool isValid() const { return m_valid; }
    // The addresses opened so far, in order, exactly as the program got them.
    QStringList addresses() const;
    // Waits (with a generous time-out) until at least count addresses came.
    bool waitForAddresses(int count, int timeoutMs = 30000) const;

private:
    QTemporaryDir m_folder;
    QByteArray m_savedPath;
    bool m_valid = false;
};
