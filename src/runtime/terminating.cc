/*
 * The flag is one process-wide atomic; release stores paired with acquire loads make writes made
 * before setting it visible to any thread that reads true.
 */
#include "runtime/terminating.h"

#include <atomic>

namespace runtime {
namespace {
std::atomic<bool> g_terminating{false};
}  // namespace

bool ApplicationTerminating() { return g_terminating.load(std::memory_order_acquire); }
void SetApplicationTerminating() { g_terminating.store(true, std::memory_order_release); }
void ClearApplicationTerminatingForTest() { g_terminating.store(false, std::memory_order_release); }

}  // namespace runtime
