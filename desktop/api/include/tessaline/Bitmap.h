#pragma once

#include "tessaline/Export.h"

// The platform's device-dependent bitmap: an object behind a handle, made by
// whoever has pixels (a host's thumbnail, a dialog snapshot) and owned by an
// Image once handed to it. Pixels are 32-bit values 0x00RRGGBB, rows from top
// to bottom without padding; the top byte is ignored, the bitmap is opaque.
// The functions may be called from any thread.

namespace Tessaline {

struct BitmapObject;
using BitmapHandle = BitmapObject *;

// A new bitmap holding a copy of the pixels (black when pixels is null), or
// null for a size below 1 or one whose pixels cannot be allocated.
TESSALINE_API BitmapHandle createBitmap(int width, int height, const unsigned int *pixels);

// Fills width and height and gives true for a live bitmap; false for null,
// an already deleted bitmap or any pointer that is not a bitmap.
TESSALINE_API bool getBitmapSize(BitmapHandle bitmap, int *width, int *height);

// The pixels of a live bitmap, or null; valid until the bitmap is deleted.
TESSALINE_API const unsigned int *bitmapPixels(BitmapHandle bitmap);

// Frees a live bitmap; false when it was not one.
TESSALINE_API bool deleteBitmap(BitmapHandle bitmap);

} // namespace Tessaline
