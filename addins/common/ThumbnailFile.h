#pragma once

#include <string>

// A private temporary file for one document thumbnail: made unique with
// mkstemps (mode 0600) in the user's runtime folder, or in the temporary
// folder when there is none, and removed when this goes away.
class ThumbnailFile
{
public:
    // prefix starts the file's name (the add-in's own, so that its files can be told apart).
    explicit ThumbnailFile(const std::string &prefix);
    ~ThumbnailFile();

    ThumbnailFile(const ThumbnailFile &) = delete;
    ThumbnailFile &operator=(const ThumbnailFile &) = delete;

    // Empty when no file could be made.
    const std::string &path() const { return filePath; }

private:
    std::string filePath;
};
