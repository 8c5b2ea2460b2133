#include "runtime/abstract_buffer.h"

#include <algorithm>

namespace runtime {

TasAbstractBuffer::TasAbstractBuffer(std::int32_t capacity, std::int32_t keep_up_to)
    : capacity_(capacity < 0 ? 0 : capacity), keep_up_to_(std::max(capacity_, keep_up_to)) {}

void TasAbstractBuffer::Fill() {
  base::MutexLock lock(pool_lock_);
  // Room for every object the pool may keep, so keeping one never moves the
  // list.
  items_.reserve(static_cast<std::size_t>(keep_up_to_));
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
      in_use_.fetch_add(1, std::memory_order_relaxed);
      return object;
    }
  }
  TasAbstractBufferObject* object = CreateObject();
  object->PoolIndex = -1;
  in_use_.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void TasAbstractBuffer::Release(TasAbstractBufferObject*& object) {
  if (object == nullptr) return;
  bool destroy = false;
  {
    base::MutexLock lock(pool_lock_);
    std::int32_t i = object->PoolIndex;
    if (i < 0) {
      const auto held = static_cast<std::int32_t>(items_.size());
      if (held >= keep_up_to_) {
        destroy = true;
        in_use_.fetch_sub(1, std::memory_order_relaxed);
      } else {
        // Kept: it joins the pool as an object in use at the end and is
        // given back below like any other.
        items_.push_back(object);
        i = held;
        object->PoolIndex = i;
      }
    }
    const bool in_use = !destroy && i >= free_count_ &&
                        i < static_cast<std::int32_t>(items_.size()) &&
                        items_[static_cast<std::size_t>(i)] == object;
    if (in_use) {
      if (i != free_count_) {
        auto& slot = items_[static_cast<std::size_t>(i)];
        auto& first_used = items_[static_cast<std::size_t>(free_count_)];
        std::swap(slot, first_used);
        slot->PoolIndex = i;
      }
      ++free_count_;
      in_use_.fetch_sub(1, std::memory_order_relaxed);
    }
  }
  if (destroy) delete object;
  object = nullptr;
}

std::int32_t TasAbstractBuffer::Size() {
  base::MutexLock lock(pool_lock_);
  return static_cast<std::int32_t>(items_.size());
}

std::int64_t TasAbstractBuffer::OverflowLive() {
  base::MutexLock lock(pool_lock_);
  // In use: the pool's own (held less free) and the extras.
  return in_use_.load(std::memory_order_relaxed) -
         (static_cast<std::int64_t>(items_.size()) - free_count_);
}

std::int32_t TasAbstractBuffer::FreeCount() {
  base::MutexLock lock(pool_lock_);
  return free_count_;
}

}  // namespace runtime
