/*
 * Hands out one model per process through a weak pointer, so the callers' shared pointers alone
 * decide how long it lives; a spin lock makes the check and the creation one step.
 */
#include "processor/LocalModelSlot.h"

#include <atomic>
#include <thread>

namespace zarvik
{
namespace
{
struct LocalModelSlot
{
    std::atomic<int> lock { 0 }; // 0 free, 1 held
    std::weak_ptr<ai::LocalModel> model;
};

LocalModelSlot& slot()
{
    static LocalModelSlot s;
    return s;
}

class SpinLockHolder
{
public:
    explicit SpinLockHolder (std::atomic<int>& l) noexcept : lock (l)
    {
        for (int attempt = 0;; ++attempt)
        {
            int expected = 0;
            if (lock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
                return;
            // The first sixteen failed tries spin at once; later ones give up the time slice,
            // because the holder may be busy constructing a model.
            if (attempt >= 16)
                std::this_thread::yield();
        }
    }

    ~SpinLockHolder() { lock.store (0, std::memory_order_release); }

private:
    std::atomic<int>& lock;
};
} // namespace

std::shared_ptr<ai::LocalModel> sharedLocalModel()
{
    auto& s = slot();
    const SpinLockHolder hold (s.lock); // released on every path, also when the model throws
    if (auto existing = s.model.lock())
        return existing;
    auto created = std::make_shared<ai::LocalModel>();
    s.model = created;
    return created;
}

} // namespace zarvik
