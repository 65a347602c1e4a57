/*
 * Keeps attributes in the order they were added and owns them. add takes an attribute over, remove
 * and removeAt hand it back undeleted, and clear destroys what is still held. As attributes own
 * lists in turn, clear and clone reach the whole tree below.
 */
#include "tessaline/AttributeList.h"

#include "tessaline/Attribute.h"

#include <algorithm>

namespace Tessaline {

AttributeList::AttributeList() = default;

AttributeList::~AttributeList() { clear(); }

void AttributeList::destroy(AttributeList *list) { delete list; }

int AttributeList::count() const { return static_cast<int>(m_items.size()); }

bool AttributeList::isEmpty() const { return m_items.empty(); }

Attribute *AttributeList::at(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return m_items[static_cast<size_t>(index)];
}

// Names may repeat, since add does not compare them; the earliest match wins.
Attribute *AttributeList::find(const String &name) const
{
    for (Attribute *attribute : m_items)
        if (attribute->name().cmp(name))
            return attribute;
    return nullptr;
}

int AttributeList::add(Attribute *attribute)
{
    if (!attribute)
        return -1;
    // An attribute may be held once and by one list only, because clear deletes every entry.
    m_items.push_back(attribute);
    return count() - 1;
}

Attribute *AttributeList::remove(Attribute *attribute)
{
    auto it = std::find(m_items.begin(), m_items.end(), attribute);
    if (!attribute || it == m_items.end())
        return nullptr;
    m_items.erase(it);
    return attribute;
}

Attribute *AttributeList::removeAt(int index)
{
    Attribute *attribute = at(index);
    // at has already turned an index outside the list into null, so the iterator below stays
    // within range.
    if (attribute)
        m_items.erase(m_items.begin() + index);
    return attribute;
}

void AttributeList::clear()
{
    // Detach first so that a destructor that looks back finds a
    // consistent, empty list.
    std::vector<Attribute *> items;
    items.swap(m_items);
    for (Attribute *attribute : items)
        Attribute::destroy(attribute);
}

AttributeList *AttributeList::clone() const
{
    auto *copy = new AttributeList;
    try {
        // With the room reserved, push_back cannot throw once a clone exists, so each finished
        // clone is in the list that the catch deletes.
        copy->m_items.reserve(m_items.size());
        for (const Attribute *attribute : m_items)
            copy->m_items.push_back(attribute->clone());
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

} // namespace Tessaline
