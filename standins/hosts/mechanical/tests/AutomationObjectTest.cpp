// The mechanical host's object model: identifiers, reference counts,
// interface queries, dispatch by id and connection points.
#include "mechalon/AutomationObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Mechalon;

namespace {

// Evaluated at compile time; the tests use it both as an extra interface and as an events
// identifier.
constexpr Guid SomeEvents = Guid::fromText("{F526C952-26A0-4EE7-8EF2-E25389AEC150}");

// Remembers the events it receives.
ComPtr<AutomationObject> recordingSink(std::vector<std::wstring> *seen, DispId event)
{
    ComPtr<AutomationObject> sink = AutomationObject::create();
    // The handler captures a bare pointer, so the vector must outlive every event sent to the
    // sink.
    sink->addMember(event, InvokeKind::Method, [seen](Arguments &arguments, Value *) {
        std::wstring text;
        arguments.at(0).toText(&text);
        seen->push_back(text);
        return S_OK;
    });
    return sink;
}

} // namespace

TEST(AutomationObjectTest, GuidsReadAndWriteTheirText)
{
    // Parsed from lower case but written in upper case, so the text is normalised while the value
    // stays the same.
    constexpr Guid server = Guid::fromText("{c31d818b-2578-4eb8-8787-59308d41f8be}");
    EXPECT_EQ(server.toText(), "{C31D818B-2578-4EB8-8787-59308D41F8BE}");
    EXPECT_EQ(server.data1, 0xC31D818Bu);
    EXPECT_EQ(server.data4[7], 0xBE);
    EXPECT_EQ(Guid::fromText(server.toText()), server);
    // Four ways to be malformed: empty, without braces, with a character that is not hexadecimal,
    // and with a wrong separator.
    for (const char *bad : {"", "C31D818B-2578-4EB8-8787-59308D41F8BE", "{C31D818B-2578-4EB8-8787-59308D41F8BG}",
                            "{C31D818B+2578-4EB8-8787-59308D41F8BE}"})
        EXPECT_THROW(Guid::fromText(bad), std::invalid_argument) << bad;
}

TEST(AutomationObjectTest, CountsReferencesAndAnswersItsInterfacesOnly)
{
    // The counter is shared by the whole process, so the test compares against its starting value
    // instead of zero.
    const long before = AutomationObject::liveObjects();
    {
        ComPtr<AutomationObject> object = AutomationObject::create();
        object->addInterface(SomeEvents);
        EXPECT_EQ(AutomationObject::liveObjects(), before + 1);

        ComPtr<IDispatch> dispatch = query<IDispatch>(static_cast<IDispatch *>(object.get()));
        ASSERT_TRUE(dispatch);
        // The creating pointer holds one reference and the queried one a second, so a third gives
        // 3 and giving it back leaves 2.
        EXPECT_EQ(object->addRef(), 3u);
        EXPECT_EQ(object->release(), 2u);

        void *extra = nullptr;
        EXPECT_EQ(object->queryInterface(SomeEvents, &extra), S_OK);
        EXPECT_EQ(extra, static_cast<IDispatch *>(object.get()));
        // queryInterface added a reference through a raw pointer; without this release the object
        // would outlive the scope and the final count would be off.
        static_cast<IDispatch *>(extra)->release();
        // No connection point: not a container.
        EXPECT_FALSE(query<IConnectionPointContainer>(static_cast<IDispatch *>(object.get())));
        // extra still holds the earlier address here, so the null check that follows proves that a
        // refused query clears it.
        EXPECT_EQ(object->queryInterface(IClassFactory::Iid, &extra), E_NOINTERFACE);
        EXPECT_EQ(extra, nullptr);
    }
    EXPECT_EQ(AutomationObject::liveObjects(), before);
}

TEST(AutomationObjectTest, InvokesMembersByIdAndKind)
{
    ComPtr<AutomationObject> object = AutomationObject::create();
    int flag = 0;
    // Getter and setter share one id and one captured flag; the invoke kind alone tells them
    // apart.
    object->addProperty(7306447, [&flag] { return Value(flag != 0); });
    object->addMember(7306447, InvokeKind::PropertyPut, [&flag](Arguments &arguments, Value *) {
        bool value = false;
        // The arguments are checked before anything is stored, so a bad call leaves the flag as it
        // was.
        if (arguments.empty() || !arguments[0].toBool(&value))
            return E_INVALIDARG;
        flag = value;
        return S_OK;
    });
    object->addProperty(7300703, [] { return Value(L"/opt/host/"); });

    std::wstring text;
    EXPECT_EQ(getText(object.get(), 7300703, &text), S_OK);
    EXPECT_EQ(text, L"/opt/host/");
    std::int32_t number = 0;
    // The member exists and succeeds, but its text cannot become an integer; the mismatch arises
    // in getInt, not in the object.
    EXPECT_EQ(getInt(object.get(), 7300703, &number), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(getInt(object.get(), 7306447, &number), S_OK);
    EXPECT_EQ(number, 0);
    // The number is nonzero, so toBool makes it true; the getter then returns a flag, which getInt
    // reads back as VariantTrue.
    EXPECT_EQ(invokeMember(object.get(), 7306447, InvokeKind::PropertyPut, {Value(VariantTrue)}, nullptr), S_OK);
    EXPECT_EQ(getInt(object.get(), 7306447, &number), S_OK);
    EXPECT_EQ(number, VariantTrue);
    // The id is known, but it has no entry for the Method kind, so the lookup fails just as for an
    // unknown id.
    EXPECT_EQ(invokeMember(object.get(), 7306447, InvokeKind::Method, {}, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(invokeMember(object.get(), 1234, InvokeKind::PropertyGet, {}, nullptr), DISP_E_MEMBERNOTFOUND);
    // A null object is caught in invokeMember before any lookup takes place.
    EXPECT_EQ(invokeMember(nullptr, 1234, InvokeKind::PropertyGet, {}, nullptr), E_POINTER);
}

TEST(AutomationObjectTest, ConnectionPointsHoldSinksUntilUnadvised)
{
    const long before = AutomationObject::liveObjects();
    {
        ComPtr<AutomationObject> source = AutomationObject::create();
        ConnectionPoint &point = source->addConnectionPoint(SomeEvents);
        std::vector<std::wstring> first;
        std::vector<std::wstring> second;
        std::uint32_t firstCookie = 0;
        std::uint32_t secondCookie = 0;
        {
            // Both sinks are created in an inner scope, so that afterwards the connection point
            // alone holds references to them.
            ComPtr<AutomationObject> sink = recordingSink(&first, 7305061);
            ASSERT_EQ(advise(static_cast<IDispatch *>(source.get()), SomeEvents, sink.get(), &firstCookie), S_OK);
            ComPtr<AutomationObject> other = recordingSink(&second, 7305061);
            ASSERT_EQ(advise(static_cast<IDispatch *>(source.get()), SomeEvents, other.get(), &secondCookie), S_OK);
        }
        EXPECT_NE(firstCookie, secondCookie);
        EXPECT_EQ(point.connectionCount(), 2u);
        // The source keeps the sinks alive.
        EXPECT_EQ(AutomationObject::liveObjects(), before + 3);

        point.fire(7305061, {Value(L"one")});
        // The sinks answer DISP_E_MEMBERNOTFOUND for this id; fire ignores that result, and
        // neither vector gains an entry.
        point.fire(9999, {Value(L"unknown to the sinks")});
        // The first call frees the sink, which leaves the source and one sink, hence before + 2;
        // the second finds the cookie already gone.
        EXPECT_EQ(unadvise(static_cast<IDispatch *>(source.get()), SomeEvents, firstCookie), S_OK);
        EXPECT_EQ(unadvise(static_cast<IDispatch *>(source.get()), SomeEvents, firstCookie), CONNECT_E_NOCONNECTION);
        EXPECT_EQ(AutomationObject::liveObjects(), before + 2);
        point.fire(7305061, {Value(L"two")});
        EXPECT_EQ(first, std::vector<std::wstring>({L"one"}));
        EXPECT_EQ(second, std::vector<std::wstring>({L"one", L"two"}));

        std::uint32_t cookie = 0;
        // The lookup fails before a sink is connected, so passing the source itself as the sink
        // creates no reference cycle.
        EXPECT_EQ(advise(static_cast<IDispatch *>(source.get()), Guid::fromText("{00000000-0000-0000-0000-000000000001}"), source.get(), &cookie),
                  CONNECT_E_NOCONNECTION);
        EXPECT_EQ(point.advise(nullptr, &cookie), E_POINTER);
    }
    // The source went with its last sink.
    EXPECT_EQ(AutomationObject::liveObjects(), before);
}
