#pragma once

#include "tessaline/Bitmap.h"
#include "tessaline/Error.h"
#include "tessaline/Export.h"
#include "tessaline/String.h"

namespace Tessaline {

// A picture held as a platform bitmap shared by every copy: the bitmap is
// deleted when the last image that holds it lets go. The share counts are
// one table for the process, guarded by a lock, so copies may be made and
// dropped on any thread; one Image object is not meant to be changed by two
// threads at once.
class TESSALINE_API Image {
public:
    Image();
    Image(const Image &other);
    // Takes ownership of the bitmap; a handle that is not a live bitmap
    // gives a null image.
    explicit Image(BitmapHandle bitmap);
    ~Image();

    Image &operator=(const Image &other);

    int width() const;
    int height() const;
    // Still owned by the images that share it.
    BitmapHandle asHBITMAP() const;
    bool isNull() const;

    // Reads a BMP, PNG or JPEG file (recognised by its content). On failure
    // the image keeps what it held: FileNotFound for a missing file,
    // OperationFailed for anything that is not a readable picture.
    Error load(const String &path);
    // PNG or JPEG by the path's extension (case ignored); InvalidState for a
    // null image, InvalidArgument for any other extension.
    Error save(const String &path) const;
    // The PNG file's bytes in Base64, lines of 64 characters ended by CR LF;
    // empty for a null image or on failure.
    String toBase64() const;

private:
    void assign(const Image &other);
    void assign(BitmapHandle bitmap);
    void clear();

    int m_width = 0;
    int m_height = 0;
    BitmapHandle m_bitmap = nullptr;
};

} // namespace Tessaline
