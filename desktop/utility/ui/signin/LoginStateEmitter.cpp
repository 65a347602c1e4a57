/*
 * Keeps the most recently constructed emitter in an atomic pointer, so that other threads can look
 * it up without a lock.
 */
#include "ui/signin/LoginStateEmitter.h"

#include <atomic>

namespace {

std::atomic<LoginStateEmitter *> current{nullptr};

} // namespace

LoginStateEmitter::LoginStateEmitter()
{
    current.store(this);
}

LoginStateEmitter::~LoginStateEmitter()
{
    // Only the live one clears the pointer.
    LoginStateEmitter *self = this;
    current.compare_exchange_strong(self, nullptr);
}

LoginStateEmitter *LoginStateEmitter::instance()
{
    return current.load();
}
