#pragma once

#include "mechalon/Automation.h"

#include <atomic>
#include <functional>

// The class factory of one of the module's classes. Host's user-interface
// thread; counts are atomic.
class CClassFactory : public Mechalon::IClassFactory
{
public:
    using Creator = std::function<Mechalon::HResult(const Mechalon::Guid &iid, void **object)>;

    static Mechalon::ComPtr<CClassFactory> create(Creator creator);

    Mechalon::HResult queryInterface(const Mechalon::Guid &iid, void **object) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    Mechalon::HResult createInstance(const Mechalon::Guid &iid, void **object) override;
    Mechalon::HResult lockServer(bool lock) override;

    // Factories alive and locks held in this module (its unload check).
    static bool moduleInUse() { return live.load() > 0 || locks.load() > 0; }

private:
    explicit CClassFactory(Creator creator);
    virtual ~CClassFactory();

    std::atomic<std::uint32_t> references{0};
    Creator creator;
    static std::atomic<long> live;
    static std::atomic<long> locks;
};
