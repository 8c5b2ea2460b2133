// RingQueue: a FIFO on one growing circular buffer.
//
// Push and pop allocate nothing once the buffer has grown to the largest
// length the queue reaches, unlike std::deque, which allocates and frees
// blocks as items pass through. Not synchronised.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace runtime {

template <class T>
class RingQueue {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  void push_back(T value) {
    if (count_ == slots_.size()) Grow();
    slots_[(head_ + count_) & (slots_.size() - 1)] = std::move(value);
    ++count_;
  }

  // Empties the queue, keeping its buffer.
  void clear() {
    while (count_ > 0) pop_front();
  }

  // REQUIRES: !empty().
  T pop_front() {
    T value = std::move(slots_[head_]);
    slots_[head_] = T();
    head_ = (head_ + 1) & (slots_.size() - 1);
    --count_;
    return value;
  }

 private:
  void Grow() {
    std::vector<T> bigger(slots_.empty() ? 16 : slots_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i) {
      bigger[i] = std::move(slots_[(head_ + i) & (slots_.size() - 1)]);
    }
    slots_ = std::move(bigger);
    head_ = 0;
  }

  std::vector<T> slots_;  // size is zero or a power of two
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace runtime
