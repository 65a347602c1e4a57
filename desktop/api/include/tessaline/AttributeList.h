#pragma once

#include "tessaline/Export.h"
#include "tessaline/String.h"

#include <vector>

namespace Tessaline {

class Attribute;

// An ordered list that owns its attributes. Lists are made by attributes
// and waypoints (and by clone); used by one thread at a time.
class TESSALINE_API AttributeList {
public:
    int count() const;
    bool isEmpty() const;
    // Null for an index out of range.
    Attribute *at(int index) const;
    // The first attribute with that name (case matters), or null.
    Attribute *find(const String &name) const;

    // Appends and takes ownership; gives the new element's index, or -1 for
    // a null attribute, which is refused.
    int add(Attribute *attribute);
    // Take an element out without destroying it: ownership goes back to the
    // caller. Null when absent or out of range.
    Attribute *remove(Attribute *attribute);
    Attribute *removeAt(int index);

    // Destroys every attribute.
    void clear();
    // Deep copy of every attribute in order; end it with destroy.
    AttributeList *clone() const;
    // Destroys a list that nothing owns (such as a clone); null is ignored.
    static void destroy(AttributeList *list);

private:
    friend class Attribute;
    friend class Waypoint;

    AttributeList();
    AttributeList(const AttributeList &) = delete;
    AttributeList &operator=(const AttributeList &) = delete;
    ~AttributeList();

    std::vector<Attribute *> m_items;
};

} // namespace Tessaline
