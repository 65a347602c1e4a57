#pragma once

#include <QString>

// True when the file ends with a whole Ogg page, checksum verified, that ends
// its logical stream: the last stream written to it was finished, so another
// stream may be chained behind it. A file cut off or written past its last
// finished stream (a crash during a run) gives false. Any thread.
bool endsWithFinishedOggStream(const QString &fileName);
