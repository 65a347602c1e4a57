#pragma once

#include "tessaline/Error.h"
#include "tessaline/Export.h"
#include "tessaline/String.h"
#include "tessaline/Variant.h"

namespace Tessaline {

class Attribute;
class AttributeList;

// One event record: category, time and duration in milliseconds, and the
// attributes it owns. Made only by the facade's factories; built and sent by
// one thread at a time.
class TESSALINE_API Waypoint {
public:
    const String &category() const;
    unsigned long long time() const;
    // 0 means no duration.
    unsigned int duration() const;
    // Null until the first attribute is added.
    AttributeList *attributes() const;
    bool hasAttributes() const;

    void setCategory(const String &category);
    void setTime(unsigned long long timeMs);
    void setDuration(unsigned int durationMs);

    // Appends and takes ownership; InvalidArgument (and nothing added) for
    // a null attribute.
    Error addAttribute(Attribute *attribute);
    // Appends a new attribute and returns it.
    Attribute *addAttribute(const String &name, const Variant &value);
    // Appends a subattribute under the first attribute of that name, which
    // is made (without a value) when missing; returns the subattribute.
    Attribute *addSubattribute(const String &attributeName, const String &name, const Variant &value);

    // Deep copy: category and values shared, attributes copied.
    Waypoint *clone() const;
    // Destroys the waypoint with everything in it; null is ignored.
    static void destroy(Waypoint *waypoint);

private:
    friend class Facade;
    friend class WaypointBuilder;

    Waypoint(const String &category, unsigned long long timeMs);
    Waypoint(const Waypoint &) = delete;
    Waypoint &operator=(const Waypoint &) = delete;
    ~Waypoint();

    AttributeList *ensureAttributes();

    String m_category;
    unsigned long long m_time = 0;
    unsigned int m_duration = 0;
    AttributeList *m_attributes = nullptr;
};

} // namespace Tessaline
