// TasAbstractBuffer: a pool of reusable objects.
//
// The pool makes Capacity objects up front. Acquire hands out a free one in
// O(1) or, when none is free, makes an extra object (exhaustion is not an
// error). Release destroys an extra object again, unless the pool was made to
// keep extras: then it holds the extra object from then on, like one made up
// front, until it holds KeepUpTo objects; only extras beyond that are
// destroyed. A pool whose working set outgrows its capacity for good (a busy
// feed) thus makes the difference once instead of making and destroying
// objects all the time. Free objects occupy Items[0..FreeCount-1]; an object
// in use sits at the position its PoolIndex names, which Release keeps true by
// swapping. Objects come back as their last user left them: callers
// initialise every field they use.
//
// Thread-safe: every operation takes the pool's lock, which is always the
// innermost lock a caller holds. The hot paths (delayed posts, host data
// jobs) therefore allocate nothing in the steady state.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/thread_annotations.h"

namespace runtime {

class TasAbstractBufferObject {
 public:
  TasAbstractBufferObject() = default;
  virtual ~TasAbstractBufferObject() = default;
  TasAbstractBufferObject(const TasAbstractBufferObject&) = delete;
  TasAbstractBufferObject& operator=(const TasAbstractBufferObject&) = delete;

  // -1 for an object made outside the pool; for a pooled object in use, its
  // position in the pool. Written only under the pool's lock.
  std::int32_t PoolIndex = -1;
};

class TasAbstractBuffer {
 public:
  virtual ~TasAbstractBuffer();
  TasAbstractBuffer(const TasAbstractBuffer&) = delete;
  TasAbstractBuffer& operator=(const TasAbstractBuffer&) = delete;

  TasAbstractBufferObject* Acquire() EXCLUDES(pool_lock_);
  // Gives an object back and clears the caller's pointer. An object the pool
  // already holds as free is left alone (a second release changes nothing).
  void Release(TasAbstractBufferObject*& object) EXCLUDES(pool_lock_);

  // The objects made up front.
  std::int32_t Capacity() const { return capacity_; }
  // The objects the pool holds: made up front, and extras kept.
  std::int32_t Size() EXCLUDES(pool_lock_);
  std::int32_t FreeCount() EXCLUDES(pool_lock_);
  // Extra objects made beyond what the pool holds and not yet destroyed or kept.
  std::int64_t OverflowLive() EXCLUDES(pool_lock_);
  // Objects handed out and not yet given back.
  std::int64_t InUse() const { return in_use_.load(std::memory_order_relaxed); }

 protected:
  // `keep_up_to` below `capacity` counts as `capacity`: no extras are kept.
  TasAbstractBuffer(std::int32_t capacity, std::int32_t keep_up_to);
  // Makes the Capacity objects. Called once by the most-derived constructor,
  // since CreateObject is virtual.
  void Fill() EXCLUDES(pool_lock_);
  virtual TasAbstractBufferObject* CreateObject() = 0;

 private:
  const std::int32_t capacity_;
  const std::int32_t keep_up_to_;
  // The innermost lock: callers may hold theirs, nothing is taken inside it.
  base::Mutex pool_lock_;
  std::int32_t free_count_ GUARDED_BY(pool_lock_) = 0;
  std::vector<TasAbstractBufferObject*> items_ GUARDED_BY(pool_lock_);  // owns its objects
  std::atomic<std::int64_t> in_use_{0};
};

// A pool of T, typed at its edges.
template <class T>
class TasBuffer : public TasAbstractBuffer {
 public:
  explicit TasBuffer(std::int32_t capacity, std::int32_t keep_up_to = 0)
      : TasAbstractBuffer(capacity, keep_up_to) {
    Fill();
  }

  T* Acquire() { return static_cast<T*>(TasAbstractBuffer::Acquire()); }
  void Release(T*& object) {
    TasAbstractBufferObject* base = object;
    TasAbstractBuffer::Release(base);
    object = static_cast<T*>(base);
  }

 protected:
  TasAbstractBufferObject* CreateObject() override { return new T(); }
};

}  // namespace runtime
