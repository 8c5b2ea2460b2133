#include "runtime/abstract_buffer.h"

namespace runtime {

TasAbstractBuffer::TasAbstractBuffer(std::int32_t capacity)
    : capacity_(capacity < 0 ? 0 : capacity) {}

void TasAbstractBuffer::Fill() {
  base::MutexLock lock(pool_lock_);
  items_.reserve(static_cast<std::size_t>(capacity_));
  for (std::int32_t i = 0; i < capacity_; ++i) items_.push_back(CreateObject());
  free_count_ = capacity_;
}

TasAbstractBuffer::~TasAbstractBuffer() {
  // REQUIRES: users gave their objects back; pooled objects still in use are
  // destroyed with the rest, overflow objects in use are not touched.
  base::MutexLock lock(pool_lock_);
  for (TasAbstractBufferObject* object : items_) delete object;
  items_.clear();
}

TasAbstractBufferObject* TasAbstractBuffer::Acquire() {
  {
    base::MutexLock lock(pool_lock_);
    if (free_count_ > 0) {
      TasAbstractBufferObject* object = items_[static_cast<std::size_t>(free_count_ - 1)];
      object->PoolIndex = free_count_ - 1;
      --free_count_;
      return object;
    }
  }
  TasAbstractBufferObject* object = CreateObject();
  object->PoolIndex = -1;
  overflow_live_.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void TasAbstractBuffer::Release(TasAbstractBufferObject*& object) {
  if (object == nullptr) return;
  std::int32_t i = -1;
  {
    base::MutexLock lock(pool_lock_);
    i = object->PoolIndex;
    if (i >= 0) {
      const bool in_use =
          i >= free_count_ && i < capacity_ && items_[static_cast<std::size_t>(i)] == object;
      if (in_use && free_count_ < capacity_) {
        if (i != free_count_) {
          auto& slot = items_[static_cast<std::size_t>(i)];
          auto& first_used = items_[static_cast<std::size_t>(free_count_)];
          std::swap(slot, first_used);
          slot->PoolIndex = i;
        }
        ++free_count_;
      }
    }
  }
  if (i < 0) {
    delete object;
    overflow_live_.fetch_sub(1, std::memory_order_relaxed);
  }
  object = nullptr;
}

std::int32_t TasAbstractBuffer::FreeCount() {
  base::MutexLock lock(pool_lock_);
  return free_count_;
}

}  // namespace runtime
