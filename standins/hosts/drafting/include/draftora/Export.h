#pragma once

// The SDK is one shared library that the host and its extensions share.
#define DRSDK_EXPORT __attribute__((visibility("default")))
