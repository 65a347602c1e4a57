/*
 * Pins the metadata vocabulary: how long the name tables are, which text belongs to which enum
 * value, and which attribute names stand for pictures. The enum values serve as positions in the
 * tables, so an entry inserted, dropped or moved shows up as a wrong count or a wrong text.
 */
#include "tessaline/Metadata.h"

#include "support/TestTools.h"

#include <gtest/gtest.h>

using Tessaline::Metadata;
using TessalineTest::utf8;

TEST(Metadata, TablesHoldTheVocabularyInItsOrder)
{
    EXPECT_EQ(sizeof Metadata::_attributeNames / sizeof *Metadata::_attributeNames, 82u);
    EXPECT_EQ(sizeof Metadata::_waypointCategories / sizeof *Metadata::_waypointCategories, 6u);
    EXPECT_EQ(sizeof Metadata::_dialogActions / sizeof *Metadata::_dialogActions, 4u);
    EXPECT_EQ(sizeof Metadata::_documentActions / sizeof *Metadata::_documentActions, 6u);

    struct Case {
        Tessaline::String text;
        const char *expected;
    };
    // Casts from plain numbers tie a name to its position. With 82 entries the last index is 81,
    // which must give the same text as ViewportRectangle.
    const Case cases[] = {
        {Metadata::toString(Metadata::Camera), "Camera"},
        {Metadata::toString(Metadata::CameraIsOrthographic), "CameraIsOrthographic"},
        {Metadata::toString(Metadata::AttributeName(72)), "NivoConfigFilePath"},
        {Metadata::toString(Metadata::ViewportRectangle), "ViewportRectangle"},
        {Metadata::toString(Metadata::AttributeName(81)), "ViewportRectangle"},
        {Metadata::toString(Metadata::Dialogs), "Dialogs"},
        {Metadata::toString(Metadata::View), "View"},
        {Metadata::toString(Metadata::ModelessItemChange), "ModelessItemChange"},
        {Metadata::toString(Metadata::Revert), "Revert"},
        {Metadata::toString(Metadata::Close), "Close"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utf8(c.text), c.expected);
}

TEST(Metadata, ValuesOutsideTheTablesGiveEmptyText)
{
    // Each table is asked for the index equal to its length, the first one past its end; attribute
    // names are also asked for -1.
    EXPECT_TRUE(Metadata::toString(Metadata::AttributeName(82)).isEmpty());
    EXPECT_TRUE(Metadata::toString(Metadata::AttributeName(-1)).isEmpty());
    EXPECT_TRUE(Metadata::toString(Metadata::DialogActionType(4)).isEmpty());
    EXPECT_TRUE(Metadata::toString(Metadata::DocumentActionType(6)).isEmpty());
    EXPECT_TRUE(Metadata::toString(Metadata::WaypointCategory(6)).isEmpty());
}

TEST(Metadata, ExactlyFourNamesCarryPictures)
{
    int pictures = 0;
    for (const wchar_t *name : Metadata::_attributeNames)
        pictures += Metadata::hasImageValue(name) ? 1 : 0;
    EXPECT_EQ(pictures, 4);
    // Together with the count of four above, finding these four leaves no room for another.
    for (const wchar_t *name : {L"DialogImage", L"DocumentThumbnail", L"ToolIcon", L"TooltipImage"})
        EXPECT_TRUE(Metadata::hasImageValue(name)) << utf8(name);
    EXPECT_FALSE(Metadata::hasImageValue(L"documentthumbnail")) << "case matters";
    EXPECT_FALSE(Metadata::hasImageValue(L""));
}
