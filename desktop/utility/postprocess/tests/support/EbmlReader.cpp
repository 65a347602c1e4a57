#include "EbmlReader.h"

#include <cstring>

namespace {

bool isMaster(uint32_t id)
{
    switch (id) {
    case 0x1A45DFA3: case 0x18538067: case 0x114D9B74: case 0x4DBB: case 0x1549A966:
    case 0x1654AE6B: case 0xAE: case 0xE0: case 0x1F43B675: case 0x1C53BB6B: case 0xBB: case 0xB7:
        return true;
    default:
        return false;
    }
}

// Reads a variable-length number; keepMarker for IDs. 0 on a malformed one.
int readVint(const QByteArray &bytes, int64_t pos, int64_t end, bool keepMarker, uint64_t &value, bool &allOnes)
{
    if (pos >= end)
        return 0;
    const uint8_t first = uint8_t(bytes.at(qsizetype(pos)));
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1))))
        ++length;
    if (length > 8 || pos + length > end)
        return 0;
    value = keepMarker ? first : (first & (0xFF >> length));
    allOnes = (first & (0xFF >> length)) == (0xFF >> length);
    for (int i = 1; i < length; ++i) {
        const uint8_t b = uint8_t(bytes.at(qsizetype(pos + i)));
        value = (value << 8) | b;
        allOnes = allOnes && b == 0xFF;
    }
    return length;
}

bool parseRange(const QByteArray &bytes, int64_t pos, int64_t end, std::vector<EbmlElement> &out)
{
    while (pos < end) {
        EbmlElement e;
        e.offset = pos;
        uint64_t id = 0, size = 0;
        bool ones = false;
        const int idLength = readVint(bytes, pos, end, true, id, ones);
        if (!idLength || idLength > 4)
            return false;
        const int sizeLength = readVint(bytes, pos + idLength, end, false, size, ones);
        if (!sizeLength)
            return false;
        e.id = uint32_t(id);
        e.dataOffset = pos + idLength + sizeLength;
        e.unknownSize = ones;
        e.size = ones ? end - e.dataOffset : int64_t(size);
        if (e.dataOffset + e.size > end)
            return false;
        if (isMaster(e.id)) {
            if (!parseRange(bytes, e.dataOffset, e.dataOffset + e.size, e.children))
                return false;
        } else {
            e.data = bytes.mid(e.dataOffset, e.size);
        }
        pos = e.dataOffset + e.size;
        out.push_back(std::move(e));
    }
    return true;
}

} // namespace

uint64_t EbmlElement::toUnsigned() const
{
    uint64_t value = 0;
    for (char c : data)
        value = (value << 8) | uint8_t(c);
    return value;
}

double EbmlElement::toFloat() const
{
    const uint64_t bits = toUnsigned();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const EbmlElement *EbmlElement::child(uint32_t childId) const
{
    for (const EbmlElement &c : children) {
        if (c.id == childId)
            return &c;
    }
    return nullptr;
}

std::vector<const EbmlElement *> EbmlElement::all(uint32_t childId) const
{
    std::vector<const EbmlElement *> found;
    for (const EbmlElement &c : children) {
        if (c.id == childId)
            found.push_back(&c);
    }
    return found;
}

bool parseEbml(const QByteArray &bytes, std::vector<EbmlElement> &out)
{
    return parseRange(bytes, 0, bytes.size(), out);
}
