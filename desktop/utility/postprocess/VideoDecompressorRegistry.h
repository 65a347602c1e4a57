#pragma once

#include <functional>
#include <memory>

class VideoDecompressor;

// The decompressors the legacy video input may use, by index, the built-in
// uncompressed-RGB one first. A reader walks the indices from 0 and opens
// each until one accepts its format. Any thread.
namespace VideoDecompressorRegistry {

using Creator = std::function<std::unique_ptr<VideoDecompressor>()>;

int count();
// A new decompressor of entry `index`, or null past the end.
std::unique_ptr<VideoDecompressor> open(int index);
// Adds an entry after the existing ones.
void add(Creator creator);

} // namespace VideoDecompressorRegistry
