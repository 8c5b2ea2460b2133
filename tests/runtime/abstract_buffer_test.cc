#include "runtime/abstract_buffer.h"

#include <gtest/gtest.h>

namespace runtime {
namespace {

// Counts live instances so the tests can see which objects a pool destroys.
struct CountedObject : TasAbstractBufferObject {
  static inline int live = 0;
  CountedObject() { ++live; }
  ~CountedObject() override { --live; }
  int payload = 0;
};

using CountedPool = TasBuffer<CountedObject>;

TEST(TasAbstractBufferTest, OverflowBeyondCapacityIsMadeAndDestroyedOnDemand) {
  CountedPool pool(2);
  EXPECT_EQ(CountedObject::live, 2);
  CountedObject* a = pool.Acquire();
  CountedObject* b = pool.Acquire();
  CountedObject* c = pool.Acquire();
  EXPECT_EQ(a->PoolIndex, 1);
  EXPECT_EQ(b->PoolIndex, 0);
  EXPECT_EQ(c->PoolIndex, -1);
  EXPECT_EQ(CountedObject::live, 3);
  EXPECT_EQ(pool.OverflowLive(), 1);

  pool.Release(c);
  EXPECT_EQ(c, nullptr);  // the caller's reference is cleared
  EXPECT_EQ(CountedObject::live, 2);
  EXPECT_EQ(pool.OverflowLive(), 0);

  pool.Release(a);
  pool.Release(b);
  EXPECT_EQ(pool.FreeCount(), 2);
  CountedObject* again1 = pool.Acquire();
  CountedObject* again2 = pool.Acquire();
  EXPECT_NE(again1, again2);
  EXPECT_GE(again1->PoolIndex, 0);
  EXPECT_GE(again2->PoolIndex, 0);
  EXPECT_EQ(CountedObject::live, 2);  // reused, nothing new was made
  pool.Release(again1);
  pool.Release(again2);
}

TEST(TasAbstractBufferTest, ReleasingAnEarlierObjectSwapsSoIndicesMatchPositions) {
  CountedPool pool(3);
  CountedObject* first = pool.Acquire();   // index 2
  CountedObject* second = pool.Acquire();  // index 1
  CountedObject* third = pool.Acquire();   // index 0
  ASSERT_EQ(first->PoolIndex, 2);
  ASSERT_EQ(third->PoolIndex, 0);

  pool.Release(first);  // position 2 is not the first in-use slot (0): swap
  EXPECT_EQ(pool.FreeCount(), 1);
  EXPECT_EQ(third->PoolIndex, 2);  // moved into the released slot
  EXPECT_EQ(second->PoolIndex, 1);

  pool.Release(second);
  pool.Release(third);
  EXPECT_EQ(pool.FreeCount(), 3);

  // Every object is handed out again, each with a distinct index.
  CountedObject* x = pool.Acquire();
  CountedObject* y = pool.Acquire();
  CountedObject* z = pool.Acquire();
  EXPECT_EQ(x->PoolIndex + y->PoolIndex + z->PoolIndex, 3);
  pool.Release(x);
  pool.Release(y);
  pool.Release(z);
}

TEST(TasAbstractBufferTest, ASecondReleaseOfTheSameObjectChangesNothing) {
  CountedPool pool(2);
  CountedObject* a = pool.Acquire();
  CountedObject* b = pool.Acquire();
  CountedObject* stale = a;
  pool.Release(a);
  pool.Release(stale);  // already free
  EXPECT_EQ(pool.FreeCount(), 1);
  EXPECT_EQ(b->PoolIndex, 1);  // swapped into a's old slot, once
  CountedObject* c = pool.Acquire();
  EXPECT_NE(c, b);
  pool.Release(b);
  pool.Release(c);
  EXPECT_EQ(pool.FreeCount(), 2);
}

}  // namespace
}  // namespace runtime
