#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// A minimal EBML parser for checking the files the WebM writer produces:
// master elements are descended into, all others keep their payload.
struct EbmlElement
{
    uint32_t id = 0;        // with its length marker, as written
    int64_t offset = 0;     // of the ID's first byte
    int64_t dataOffset = 0; // of the payload's first byte
    int64_t size = 0;       // payload bytes
    bool unknownSize = false;
    QByteArray data;        // payload of a non-master element
    std::vector<EbmlElement> children;

    uint64_t toUnsigned() const;
    double toFloat() const;
    const EbmlElement *child(uint32_t childId) const;
    std::vector<const EbmlElement *> all(uint32_t childId) const;
};

// Parses all of bytes; false when an element runs past its parent or an
// ID or size is malformed.
bool parseEbml(const QByteArray &bytes, std::vector<EbmlElement> &out);
