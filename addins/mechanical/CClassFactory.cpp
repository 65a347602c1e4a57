/*
 * Hands out objects through a creator callback and keeps module-wide counts of factories and
 * server locks, which moduleInUse reads. A factory's lifetime follows its own reference count, and
 * the last release deletes it.
 */
#include "CClassFactory.h"

using namespace Mechalon;

std::atomic<long> CClassFactory::live{0};
std::atomic<long> CClassFactory::locks{0};

ComPtr<CClassFactory> CClassFactory::create(Creator creator)
{
    return ComPtr<CClassFactory>(new CClassFactory(std::move(creator)));
}

CClassFactory::CClassFactory(Creator creator)
    : creator(std::move(creator))
{
    ++live;
}

CClassFactory::~CClassFactory()
{
    --live;
}

HResult CClassFactory::queryInterface(const Guid &iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IObject::Iid || iid == IClassFactory::Iid) {
        *object = static_cast<IClassFactory *>(this);
        // The pointer handed out carries its own reference, which the caller must release.
        addRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t CClassFactory::addRef()
{
    return ++references;
}

std::uint32_t CClassFactory::release()
{
    // Kept in a local because no member may be read after the delete.
    const std::uint32_t left = --references;
    if (left == 0)
        delete this;
    return left;
}

HResult CClassFactory::createInstance(const Guid &iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return creator(iid, object);
}

HResult CClassFactory::lockServer(bool lock)
{
    // An unlock with no lock held leaves the count at zero and still answers S_OK.
    if (lock)
        ++locks;
    else if (locks.load() > 0)
        --locks;
    return S_OK;
}
