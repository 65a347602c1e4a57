/*
 * Unpacks Value into plain C++ types and wraps calls on automation objects so that callers get
 * typed results. A getter such as getText goes through invokeMember to the object's invoke, then
 * converts the returned Value; a failed call keeps its own code, and a result of the wrong kind
 * becomes DISP_E_TYPEMISMATCH. The conversions return false and leave the target untouched when
 * the held type does not fit. For events, advise and unadvise look up the source's connection
 * point by interface identifier and hand it the sink or the cookie.
 */
#include "mechalon/Automation.h"

#include <cstdio>

namespace Mechalon {

std::string Guid::toText() const
{
    // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters; the 39th is the
    // terminating NUL.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(data1),
                  unsigned(data2), unsigned(data3), data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                  data4[6], data4[7]);
    return text;
}

bool Value::toBool(bool *value) const
{
    if (const bool *held = std::get_if<bool>(&data))
        *value = *held;
    else if (const std::int32_t *number = std::get_if<std::int32_t>(&data))
        *value = *number != 0;
    else
        return false;
    return true;
}

bool Value::toInt(std::int32_t *value) const
{
    // A flag reads as VariantTrue or VariantFalse rather than as a C++ 1 or 0; toBool goes the
    // other way and takes a nonzero number as true.
    if (const std::int32_t *held = std::get_if<std::int32_t>(&data))
        *value = *held;
    else if (const bool *flag = std::get_if<bool>(&data))
        *value = *flag ? VariantTrue : VariantFalse;
    else
        return false;
    return true;
}

bool Value::toDouble(double *value) const
{
    if (const double *held = std::get_if<double>(&data))
        *value = *held;
    else if (const std::int32_t *number = std::get_if<std::int32_t>(&data))
        *value = *number;
    else
        return false;
    return true;
}

bool Value::toText(std::wstring *value) const
{
    const std::wstring *held = std::get_if<std::wstring>(&data);
    if (!held)
        return false;
    *value = *held;
    return true;
}

IDispatch *Value::object() const
{
    // The pointer is borrowed: no reference is added for the caller, so it must be wrapped in a
    // ComPtr to outlive this Value.
    const ComPtr<IDispatch> *held = std::get_if<ComPtr<IDispatch>>(&data);
    return held ? held->get() : nullptr;
}

std::shared_ptr<const Picture> Value::picture() const
{
    const auto *held = std::get_if<std::shared_ptr<const Picture>>(&data);
    return held ? *held : nullptr;
}

bool Value::intReference(std::int32_t **target) const
{
    // Hands out the address held in the Value, not a number, so that a member can write back into
    // the integer it points to.
    std::int32_t *const *held = std::get_if<std::int32_t *>(&data);
    if (!held)
        return false;
    *target = *held;
    return true;
}

HResult invokeMember(IDispatch *object, DispId member, InvokeKind kind, Arguments arguments, Value *result)
{
    if (!object)
        return E_POINTER;
    return object->invoke(member, kind, arguments, result);
}

HResult getObject(IDispatch *object, DispId member, ComPtr<IDispatch> *result, Arguments arguments)
{
    // Cleared first, so that a failure further down leaves the caller with a null pointer and not
    // with an earlier object.
    result->reset();
    Value value;
    const HResult outcome = invokeMember(object, member, InvokeKind::PropertyGet, std::move(arguments), &value);
    if (failed(outcome))
        return outcome;
    // A successful call may still bring no object, either another type or a null pointer; both
    // count as a type mismatch.
    if (!value.object())
        return DISP_E_TYPEMISMATCH;
    *result = ComPtr<IDispatch>(value.object());
    return S_OK;
}

HResult getText(IDispatch *object, DispId member, std::wstring *result)
{
    Value value;
    const HResult outcome = invokeMember(object, member, InvokeKind::PropertyGet, {}, &value);
    if (failed(outcome))
        return outcome;
    return value.toText(result) ? S_OK : DISP_E_TYPEMISMATCH;
}

HResult getInt(IDispatch *object, DispId member, std::int32_t *result)
{
    Value value;
    const HResult outcome = invokeMember(object, member, InvokeKind::PropertyGet, {}, &value);
    if (failed(outcome))
        return outcome;
    return value.toInt(result) ? S_OK : DISP_E_TYPEMISMATCH;
}

namespace {

HResult findPoint(IObject *source, const Guid &eventsIid, ComPtr<IConnectionPoint> *point)
{
    // The container is needed just for the lookup; the point found is handed over through put()
    // and held by the caller's ComPtr.
    ComPtr<IConnectionPointContainer> container = query<IConnectionPointContainer>(source);
    if (!container)
        return E_NOINTERFACE;
    return container->findConnectionPoint(eventsIid, point->put());
}

} // namespace

HResult advise(IObject *source, const Guid &eventsIid, IDispatch *sink, std::uint32_t *cookie)
{
    ComPtr<IConnectionPoint> point;
    const HResult found = findPoint(source, eventsIid, &point);
    return failed(found) ? found : point->advise(sink, cookie);
}

HResult unadvise(IObject *source, const Guid &eventsIid, std::uint32_t cookie)
{
    ComPtr<IConnectionPoint> point;
    const HResult found = findPoint(source, eventsIid, &point);
    return failed(found) ? found : point->unadvise(cookie);
}

} // namespace Mechalon
