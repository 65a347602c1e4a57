/*
 * Implements a named value that may own a list of further attributes, so that attributes form a
 * tree. The list is made by the first addSubattribute, and deleting an attribute deletes the list
 * with it. Cloning and assignment go down the tree through AttributeList::clone, so the result has
 * children of its own.
 */
#include "tessaline/Attribute.h"

#include "tessaline/AttributeList.h"

namespace Tessaline {

Attribute::Attribute(const String &name, const Variant &value) : m_name(name), m_value(value) {}

Attribute::~Attribute() { delete m_subattributes; }

Attribute *Attribute::create(const String &name, const Variant &value) { return new Attribute(name, value); }

void Attribute::destroy(Attribute *attribute) { delete attribute; }

const String &Attribute::name() const { return m_name; }
const Variant &Attribute::value() const { return m_value; }
AttributeList *Attribute::subattributes() const { return m_subattributes; }
// A list that has been emptied counts as none, so a non-null subattributes() does not imply true
// here.
bool Attribute::hasSubattributes() const { return m_subattributes && !m_subattributes->isEmpty(); }

void Attribute::setName(const String &name) { m_name = name; }
void Attribute::setValue(const Variant &value) { m_value = value; }

Attribute *Attribute::addSubattribute(const String &name, const Variant &value)
{
    if (!m_subattributes)
        m_subattributes = new AttributeList;
    Attribute *attribute = create(name, value);
    m_subattributes->add(attribute);
    return attribute;
}

Attribute *Attribute::clone() const
{
    Attribute *copy = create(m_name, m_value);
    if (m_subattributes) {
        try {
            copy->m_subattributes = m_subattributes->clone();
        } catch (...) {
            // The list's clone threw before the assignment, so this frees just the new node.
            destroy(copy);
            throw;
        }
    }
    return copy;
}

Attribute &Attribute::operator=(const Attribute &other)
{
    if (this == &other)
        return *this;
    // Copy first: other may be one of our own subattributes.
    AttributeList *copy = other.m_subattributes ? other.m_subattributes->clone() : nullptr;
    // A clone that throws above leaves this attribute unchanged. Name and value must be taken
    // before the delete, which may destroy other along with the old children.
    m_name = other.m_name;
    m_value = other.m_value;
    delete m_subattributes;
    m_subattributes = copy;
    return *this;
}

} // namespace Tessaline
