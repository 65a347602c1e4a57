#pragma once

// The mechanical host's object model: reference-counted objects with
// interface queries, late-bound dispatch calls by number, and connection
// points through which objects raise events on advised sinks. Plain C++, no
// Qt, shared by the host and its add-ins. Objects are used on the host's
// main thread only; reference counts are atomic.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace Mechalon {

// Result codes: negative values are failures.
using HResult = std::int32_t;
inline constexpr HResult S_OK = 0;
inline constexpr HResult S_FALSE = 1;
inline constexpr HResult E_NOTIMPL = HResult(0x80004001u);
inline constexpr HResult E_NOINTERFACE = HResult(0x80004002u);
inline constexpr HResult E_POINTER = HResult(0x80004003u);
inline constexpr HResult E_FAIL = HResult(0x80004005u);
inline constexpr HResult E_INVALIDARG = HResult(0x80070057u);
inline constexpr HResult DISP_E_MEMBERNOTFOUND = HResult(0x80020003u);
inline constexpr HResult DISP_E_TYPEMISMATCH = HResult(0x80020005u);
inline constexpr HResult DISP_E_BADPARAMCOUNT = HResult(0x8002000Eu);
inline constexpr HResult CLASS_E_CLASSNOTAVAILABLE = HResult(0x80040111u);
inline constexpr HResult CONNECT_E_NOCONNECTION = HResult(0x80040200u);

inline constexpr bool succeeded(HResult result) { return result >= 0; }
inline constexpr bool failed(HResult result) { return result < 0; }

// The object model's boolean: true is -1, false 0.
using VariantBool = std::int16_t;
inline constexpr VariantBool VariantTrue = -1;
inline constexpr VariantBool VariantFalse = 0;

// A 128-bit identifier of a class or interface, written
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    // Malformed text throws (a compile error in a constant expression).
    static constexpr Guid fromText(std::string_view text)
    {
        if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-'
            || text[19] != '-' || text[24] != '-')
            throw std::invalid_argument("malformed GUID");
        Guid guid;
        guid.data1 = std::uint32_t(hex(text, 1, 8));
        guid.data2 = std::uint16_t(hex(text, 10, 4));
        guid.data3 = std::uint16_t(hex(text, 15, 4));
        guid.data4[0] = std::uint8_t(hex(text, 20, 2));
        guid.data4[1] = std::uint8_t(hex(text, 22, 2));
        for (int index = 0; index < 6; ++index)
            guid.data4[2 + index] = std::uint8_t(hex(text, 25 + 2 * index, 2));
        return guid;
    }

    std::string toText() const;
    bool operator==(const Guid &other) const = default;

private:
    static constexpr std::uint64_t hex(std::string_view text, std::size_t start, std::size_t count)
    {
        std::uint64_t value = 0;
        for (std::size_t index = start; index < start + count; ++index) {
            const char digit = text[index];
            int nibble;
            if (digit >= '0' && digit <= '9')
                nibble = digit - '0';
            else if (digit >= 'a' && digit <= 'f')
                nibble = digit - 'a' + 10;
            else if (digit >= 'A' && digit <= 'F')
                nibble = digit - 'A' + 10;
            else
                throw std::invalid_argument("malformed GUID");
            value = value * 16 + std::uint64_t(nibble);
        }
        return value;
    }
};

// The root of every interface: interface queries and the reference count.
// An object deletes itself when its last reference is released.
class IObject
{
public:
    static constexpr Guid Iid = Guid::fromText("{7A3C0001-5E1D-4C2B-9A10-4D6563680001}");

    // S_OK with an added reference in *object, E_NOINTERFACE with null.
    virtual HResult queryInterface(const Guid &iid, void **object) = 0;
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;

protected:
    ~IObject() = default;
};

class Value;
using Arguments = std::vector<Value>;
using DispId = std::int32_t;

// A member's default (an item of a collection, by index or name).
inline constexpr DispId DispIdValue = 0;

enum class InvokeKind { Method, PropertyGet, PropertyPut };

// Late-bound calls: a member is named by its dispatch id. Events reach a sink
// as method calls on its dispatch interface with the event's id.
class IDispatch : public IObject
{
public:
    static constexpr Guid Iid = Guid::fromText("{7A3C0002-5E1D-4C2B-9A10-4D6563680001}");

    // Unknown members give DISP_E_MEMBERNOTFOUND; result may be null when
    // the caller wants none.
    virtual HResult invoke(DispId member, InvokeKind kind, Arguments &arguments, Value *result) = 0;

protected:
    ~IDispatch() = default;
};

// Holds one reference to an object.
template <typename Interface> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(Interface *object) : pointer(object) { if (pointer) pointer->addRef(); }
    ComPtr(const ComPtr &other) : ComPtr(other.pointer) {}
    ComPtr(ComPtr &&other) noexcept : pointer(other.pointer) { other.pointer = nullptr; }
    // From a pointer to a class that implements the interface.
    template <typename Other, typename = std::enable_if_t<std::is_convertible_v<Other *, Interface *>>>
    ComPtr(const ComPtr<Other> &other) : ComPtr(static_cast<Interface *>(other.get()))
    {
    }
    ~ComPtr() { reset(); }

    ComPtr &operator=(const ComPtr &other)
    {
        ComPtr copy(other);
        std::swap(pointer, copy.pointer);
        return *this;
    }
    ComPtr &operator=(ComPtr &&other) noexcept
    {
        std::swap(pointer, other.pointer);
        return *this;
    }

    // Takes over a reference the caller already holds.
    static ComPtr adopt(Interface *object)
    {
        ComPtr held;
        held.pointer = object;
        return held;
    }

    void reset()
    {
        if (Interface *old = pointer) {
            pointer = nullptr;
            old->release();
        }
    }
    // For out-arguments: releases what was held.
    Interface **put()
    {
        reset();
        return &pointer;
    }
    void **putVoid() { return reinterpret_cast<void **>(put()); }

    Interface *get() const { return pointer; }
    Interface *operator->() const { return pointer; }
    Interface &operator*() const { return *pointer; }
    explicit operator bool() const { return pointer != nullptr; }

private:
    Interface *pointer = nullptr;
};

// Queries the object for the interface; an empty pointer when it has none.
template <typename Interface> ComPtr<Interface> query(IObject *object)
{
    ComPtr<Interface> found;
    if (object)
        object->queryInterface(Interface::Iid, found.putVoid());
    return found;
}

// A picture handed to the host for a button: 32-bit ARGB pixels, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// The value of an argument or a result.
class Value
{
public:
    enum class Type { Empty, Bool, Int, Double, Text, Object, Picture, IntReference };

    Value() = default;
    Value(bool value) : data(value) {}
    Value(int value) : data(std::int32_t(value)) {}
    Value(double value) : data(value) {}
    Value(std::wstring value) : data(std::move(value)) {}
    Value(const wchar_t *value) : data(std::wstring(value ? value : L"")) {}
    Value(IDispatch *object) : data(ComPtr<IDispatch>(object)) {}
    Value(ComPtr<IDispatch> object) : data(std::move(object)) {}
    Value(std::shared_ptr<const Mechalon::Picture> picture) : data(std::move(picture)) {}
    // An out-argument the callee may write; null is allowed and checked.
    static Value reference(std::int32_t *target)
    {
        Value value;
        value.data = target;
        return value;
    }

    Type type() const { return Type(data.index()); }
    bool isEmpty() const { return type() == Type::Empty; }

    // Conversions answer false when the value holds another type; a bool
    // also reads as an int (true is -1) and an int as a bool.
    bool toBool(bool *value) const;
    bool toInt(std::int32_t *value) const;
    bool toDouble(double *value) const;
    bool toText(std::wstring *value) const;
    // Null unless an object; the reference stays with the value.
    IDispatch *object() const;
    std::shared_ptr<const Mechalon::Picture> picture() const;
    bool intReference(std::int32_t **target) const;

private:
    std::variant<std::monostate, bool, std::int32_t, double, std::wstring, ComPtr<IDispatch>,
                 std::shared_ptr<const Mechalon::Picture>, std::int32_t *>
        data;
};

// One source of events; sinks are advised with a cookie.
class IConnectionPoint : public IObject
{
public:
    static constexpr Guid Iid = Guid::fromText("{7A3C0003-5E1D-4C2B-9A10-4D6563680001}");

    // The source keeps a reference to the sink until unadvised.
    virtual HResult advise(IDispatch *sink, std::uint32_t *cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that is not advised.
    virtual HResult unadvise(std::uint32_t cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

// An object that raises events: one connection point per event interface.
class IConnectionPointContainer : public IObject
{
public:
    static constexpr Guid Iid = Guid::fromText("{7A3C0004-5E1D-4C2B-9A10-4D6563680001}");

    virtual HResult findConnectionPoint(const Guid &eventsIid, IConnectionPoint **point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// Makes the objects of one class of an add-in module.
class IClassFactory : public IObject
{
public:
    static constexpr Guid Iid = Guid::fromText("{7A3C0005-5E1D-4C2B-9A10-4D6563680001}");

    virtual HResult createInstance(const Guid &iid, void **object) = 0;
    virtual HResult lockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Invokes a member with the arguments given in order; Value() for none.
HResult invokeMember(IDispatch *object, DispId member, InvokeKind kind, Arguments arguments, Value *result);
// Reads a property that holds an object (an empty pointer on failure).
HResult getObject(IDispatch *object, DispId member, ComPtr<IDispatch> *result, Arguments arguments = {});
HResult getText(IDispatch *object, DispId member, std::wstring *result);
HResult getInt(IDispatch *object, DispId member, std::int32_t *result);
// Advises or unadvises a sink on the source's connection point for the events.
HResult advise(IObject *source, const Guid &eventsIid, IDispatch *sink, std::uint32_t *cookie);
HResult unadvise(IObject *source, const Guid &eventsIid, std::uint32_t cookie);

} // namespace Mechalon
