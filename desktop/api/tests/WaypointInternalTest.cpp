/*
 * Checks how a Waypoint keeps its attribute tree: which attribute a subattribute lands under, what
 * happens to a null attribute, and what a clone shares with its source. Each test gets its
 * waypoint from WaypointBuilder::make and ends by handing it to Waypoint::destroy.
 */
#include "tessaline/Attribute.h"
#include "tessaline/AttributeList.h"
#include "tessaline/Waypoint.h"

#include "WaypointBuilder.h"

#include <gtest/gtest.h>

using namespace Tessaline;

TEST(Waypoint, SubattributesGatherUnderTheFirstAttributeOfThatName)
{
    Waypoint *waypoint = WaypointBuilder::make(L"View", 10);
    // No Camera exists yet, so this call creates one without a value, and later calls find it by
    // name.
    waypoint->addSubattribute(L"Camera", L"CameraName", Variant(L"Top"));
    waypoint->addSubattribute(L"Camera", L"CameraFOVY", Variant(30.0));
    waypoint->addAttribute(L"Camera", Variant(1)); // a second one of the same name
    waypoint->addSubattribute(L"Camera", L"CameraUp", Variant(Vector3D(0, 0, 1)));

    ASSERT_EQ(waypoint->attributes()->count(), 2);
    const Attribute *camera = waypoint->attributes()->at(0);
    // The type None tells this one from the second Camera, which holds 1.
    EXPECT_EQ(camera->value().type(), Variant::Type::None);
    ASSERT_EQ(camera->subattributes()->count(), 3);
    EXPECT_TRUE(camera->subattributes()->at(0)->name() == L"CameraName");
    EXPECT_TRUE(camera->subattributes()->at(2)->name() == L"CameraUp");
    EXPECT_FALSE(waypoint->attributes()->at(1)->hasSubattributes());
    Waypoint::destroy(waypoint);
}

TEST(Waypoint, NullAttributeIsRefused)
{
    Waypoint *waypoint = WaypointBuilder::make(L"Tools", 0);
    EXPECT_EQ(waypoint->addAttribute(nullptr), InvalidArgument);
    EXPECT_FALSE(waypoint->hasAttributes());
    // The waypoint takes over the created attribute; the test does not destroy it separately.
    EXPECT_EQ(waypoint->addAttribute(Attribute::create(L"CommandName", Variant(L"Line"))), NoError);
    EXPECT_TRUE(waypoint->hasAttributes());
    Waypoint::destroy(waypoint);
    Waypoint::destroy(nullptr);
}

TEST(Waypoint, CloneCopiesRecordsAndSharesValues)
{
    Waypoint *original = WaypointBuilder::make(L"Files", 1234);
    original->setDuration(50);
    original->addAttribute(L"DocumentName", Variant(L"part.prt"));
    original->addSubattribute(L"Plugin", L"PluginName", Variant(L"Gears"));

    Waypoint *copy = original->clone();
    EXPECT_TRUE(copy->category() == L"Files");
    EXPECT_EQ(copy->time(), 1234u);
    EXPECT_EQ(copy->duration(), 50u);
    ASSERT_EQ(copy->attributes()->count(), 2);
    EXPECT_NE(copy->attributes()->at(0), original->attributes()->at(0));

    // The original is changed, emptied and destroyed before the copy is read, so a record still
    // shared between them would show up here.
    original->setCategory(L"Tools");
    original->attributes()->clear();
    Waypoint::destroy(original);
    EXPECT_TRUE(copy->category() == L"Files");
    EXPECT_TRUE(copy->attributes()->at(1)->subattributes()->at(0)->value().toString() == L"Gears");
    Waypoint::destroy(copy);
}
