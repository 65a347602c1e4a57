/*
 * Keeps a category, a time, a duration and an attribute list that is allocated only when an
 * attribute is first added. The adding methods get the list through ensureAttributes, so
 * attributes() can return null for a waypoint without any. The waypoint owns the list and deletes
 * it in its destructor.
 */
#include "tessaline/Waypoint.h"

#include "tessaline/Attribute.h"
#include "tessaline/AttributeList.h"

namespace Tessaline {

Waypoint::Waypoint(const String &category, unsigned long long timeMs) : m_category(category), m_time(timeMs) {}

Waypoint::~Waypoint() { delete m_attributes; }

void Waypoint::destroy(Waypoint *waypoint) { delete waypoint; }

const String &Waypoint::category() const { return m_category; }
unsigned long long Waypoint::time() const { return m_time; }
unsigned int Waypoint::duration() const { return m_duration; }
AttributeList *Waypoint::attributes() const { return m_attributes; }
bool Waypoint::hasAttributes() const { return m_attributes && !m_attributes->isEmpty(); }

void Waypoint::setCategory(const String &category) { m_category = category; }
void Waypoint::setTime(unsigned long long timeMs) { m_time = timeMs; }
void Waypoint::setDuration(unsigned int durationMs) { m_duration = durationMs; }

AttributeList *Waypoint::ensureAttributes()
{
    if (!m_attributes)
        m_attributes = new AttributeList;
    return m_attributes;
}

Error Waypoint::addAttribute(Attribute *attribute)
{
    // Null is refused before the list is created, so a failed call leaves the waypoint unchanged.
    if (!attribute)
        return InvalidArgument;
    ensureAttributes()->add(attribute);
    return NoError;
}

Attribute *Waypoint::addAttribute(const String &name, const Variant &value)
{
    Attribute *attribute = Attribute::create(name, value);
    ensureAttributes()->add(attribute);
    return attribute;
}

Attribute *Waypoint::addSubattribute(const String &attributeName, const String &name, const Variant &value)
{
    // With no "size" attribute yet, adding "width" to "size" first creates "size" with an empty
    // Variant, then puts "width" below it.
    Attribute *parent = m_attributes ? m_attributes->find(attributeName) : nullptr;
    if (!parent)
        parent = addAttribute(attributeName, Variant());
    return parent->addSubattribute(name, value);
}

Waypoint *Waypoint::clone() const
{
    auto *copy = new Waypoint(m_category, m_time);
    copy->m_duration = m_duration;
    if (m_attributes) {
        // The list is cloned too, so the two waypoints never delete the same one. If that throws,
        // the half-built copy is freed before the exception goes on.
        try {
            copy->m_attributes = m_attributes->clone();
        } catch (...) {
            delete copy;
            throw;
        }
    }
    return copy;
}

} // namespace Tessaline
