#pragma once

#include "tessaline/Export.h"
#include "tessaline/String.h"
#include "tessaline/Variant.h"

namespace Tessaline {

class AttributeList;

// A named value with an optional list of subattributes, which it owns.
// Made only on the heap through create and ended with destroy (or by the
// list or waypoint that owns it). Used by one thread at a time.
class TESSALINE_API Attribute {
public:
    static Attribute *create(const String &name, const Variant &value);
    // Destroys the attribute and its subattributes; null is ignored.
    static void destroy(Attribute *attribute);

    const String &name() const;
    const Variant &value() const;
    // Null until the first subattribute is added.
    AttributeList *subattributes() const;
    bool hasSubattributes() const;

    void setName(const String &name);
    void setValue(const Variant &value);

    // Appends a new subattribute and returns it (owned by this attribute).
    Attribute *addSubattribute(const String &name, const Variant &value);

    // Deep copy: the name and value are shared, the subattributes copied.
    Attribute *clone() const;
    // Deep copy, as clone.
    Attribute &operator=(const Attribute &other);

private:
    Attribute(const String &name, const Variant &value);
    Attribute(const Attribute &) = delete;
    ~Attribute();

    String m_name;
    Variant m_value;
    AttributeList *m_subattributes = nullptr;
};

} // namespace Tessaline
