#pragma once

#include <cstdint>

// The AVX2 build of convertRgb32ToI420 (same arguments, same planes), in a
// file of its own compiled for AVX2. Call it only where avx2ConversionBuilt()
// and the processor has AVX2; convertRgb32ToI420 checks both.
void convertRgb32ToI420Avx2(const uint8_t *pixels, int bytesPerLine, int width, int height, uint8_t *yPlane,
                            int yStride, uint8_t *uPlane, int uStride, uint8_t *vPlane, int vStride);
// Whether this build of the program has the AVX2 conversion (x86-64 only).
bool avx2ConversionBuilt();
