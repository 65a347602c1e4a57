/*
 * Checks the tree of attributes and attribute lists: order and lookup in a list, deep copies by
 * clone and by assignment, and who must free what. The list test borrows the list of an attribute
 * held by the fixture, while the others build small trees of their own. Attributes made with
 * create, cloned or taken out of a list are freed here with destroy, while those still in a list
 * go with their owner.
 */
#include "tessaline/Attribute.h"
#include "tessaline/AttributeList.h"

#include "support/TestTools.h"

#include <gtest/gtest.h>

using Tessaline::Attribute;
using Tessaline::AttributeList;
using Tessaline::String;
using Tessaline::Variant;
using TessalineTest::utf8;

namespace {

// Lists are made only by attributes and waypoints: borrow an attribute's.
struct ListFixture : ::testing::Test {
    Attribute *owner = Attribute::create(L"owner", Variant());
    AttributeList *list()
    {
        // Adding and clearing a seed leaves the owner with an existing but empty list. The owner
        // keeps that list, so a test must not destroy it.
        owner->addSubattribute(L"seed", Variant());
        owner->subattributes()->clear();
        return owner->subattributes();
    }
    ~ListFixture() override { Attribute::destroy(owner); }
};

} // namespace

TEST_F(ListFixture, AddAtFindAndRemoveKeepOrderAndOwnership)
{
    AttributeList *items = list();
    ASSERT_TRUE(items->isEmpty());
    EXPECT_EQ(items->add(Attribute::create(L"a", Variant(1))), 0);
    EXPECT_EQ(items->add(Attribute::create(L"b", Variant(2))), 1);
    EXPECT_EQ(items->add(Attribute::create(L"a", Variant(3))), 2);
    EXPECT_EQ(items->add(nullptr), -1) << "a null attribute is refused";
    EXPECT_EQ(items->count(), 3);

    // Indexes run from 0 to count - 1. With three items, 3 and -1 both give null, and a failed
    // removeAt leaves the count alone.
    EXPECT_EQ(items->at(3), nullptr);
    EXPECT_EQ(items->at(-1), nullptr);
    EXPECT_EQ(items->removeAt(3), nullptr);
    EXPECT_EQ(items->count(), 3);
    EXPECT_EQ(items->find(L"a")->value().toInt(), 1) << "the first of that name";
    EXPECT_EQ(items->find(L"A"), nullptr);

    Attribute *b = items->at(1);
    EXPECT_EQ(items->remove(b), b);
    EXPECT_EQ(items->remove(b), nullptr) << "already taken out";
    EXPECT_EQ(items->count(), 2);
    // The later items move up: after b leaves index 1, the second "a" with value 3 moves there
    // from index 2.
    EXPECT_EQ(items->at(1)->value().toInt(), 3);
    Attribute::destroy(b); // ownership came back to us

    Attribute *first = items->removeAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value().toInt(), 1);
    Attribute::destroy(first);
    EXPECT_EQ(items->count(), 1);

    items->clear();
    EXPECT_TRUE(items->isEmpty());
    // The list object still exists after clear, but an empty list counts as having no
    // subattributes.
    EXPECT_FALSE(owner->hasSubattributes());
}

TEST(Attribute, CloneIsDeepAndSharesValues)
{
    Attribute *original = Attribute::create(L"Camera", Variant());
    Attribute *viewport = original->addSubattribute(L"Viewport", Variant());
    viewport->addSubattribute(L"ViewportName", Variant(L"Front"));
    original->addSubattribute(L"CameraFOVY", Variant(45.0));

    Attribute *copy = original->clone();
    ASSERT_TRUE(copy->hasSubattributes());
    ASSERT_EQ(copy->subattributes()->count(), 2);
    Attribute *copiedViewport = copy->subattributes()->at(0);
    EXPECT_NE(copiedViewport, viewport) << "new attribute objects";
    EXPECT_TRUE(copiedViewport->subattributes()->at(0)->value().toString() == L"Front");

    // Changing the copy leaves the original alone.
    copiedViewport->setName(L"Other");
    copiedViewport->subattributes()->clear();
    EXPECT_TRUE(viewport->name() == L"Viewport");
    EXPECT_EQ(viewport->subattributes()->count(), 1);

    // The original goes first, so that the reads from the copy below would touch freed memory if
    // the two trees shared an attribute.
    Attribute::destroy(original);
    EXPECT_EQ(copy->subattributes()->at(1)->value().toDouble(), 45.0) << "the copy outlives the original";
    Attribute::destroy(copy);
    // Destroying null is allowed and does nothing.
    Attribute::destroy(nullptr);
}

TEST(Attribute, AssignmentCopiesDeeplyEvenFromItsOwnSubattribute)
{
    Attribute *target = Attribute::create(L"target", Variant(1));
    target->addSubattribute(L"old", Variant());
    Attribute *source = Attribute::create(L"source", Variant(L"text"));
    // addSubattribute returns the new child, so the chained call builds source > child >
    // grandchild.
    source->addSubattribute(L"child", Variant(7))->addSubattribute(L"grandchild", Variant(8));

    *target = *source;
    EXPECT_TRUE(target->name() == L"source");
    EXPECT_TRUE(target->value().toString() == L"text");
    ASSERT_EQ(target->subattributes()->count(), 1);
    EXPECT_NE(target->subattributes()->at(0), source->subattributes()->at(0));
    Attribute::destroy(source);
    // The grandchild is read after its source was destroyed, which shows that assignment copies
    // more than the first level.
    EXPECT_EQ(target->subattributes()->at(0)->subattributes()->at(0)->value().toInt(), 8);

    // Assigning a child to its parent replaces the parent's list by a copy
    // of the child's, without reading freed memory.
    Attribute *child = target->subattributes()->at(0);
    *target = *child;
    EXPECT_TRUE(target->name() == L"child");
    ASSERT_EQ(target->subattributes()->count(), 1);
    EXPECT_TRUE(target->subattributes()->at(0)->name() == L"grandchild");

    *target = *target;
    EXPECT_TRUE(target->name() == L"child");
    Attribute::destroy(target);
}

// A cloned list has no owning attribute. It outlives the one it was cloned from and must be freed
// with AttributeList::destroy.
TEST(Attribute, CloneOfAListIsOwnedByTheCaller)
{
    Attribute *owner = Attribute::create(L"owner", Variant());
    owner->addSubattribute(L"x", Variant(1));
    AttributeList *copy = owner->subattributes()->clone();
    Attribute::destroy(owner);
    ASSERT_EQ(copy->count(), 1);
    EXPECT_EQ(copy->at(0)->value().toInt(), 1);
    AttributeList::destroy(copy);
}
