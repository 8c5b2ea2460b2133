#include "runtime/abstract_buffer.h"

#include <gtest/gtest.h>

#include <vector>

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

TEST(TasAbstractBufferTest, AKeepingPoolHoldsItsExtrasUpToItsBoundAndReusesThem) {
  CountedPool pool(2, /*keep_up_to=*/4);
  std::vector<CountedObject*> used;
  for (int i = 0; i < 6; ++i) used.push_back(pool.Acquire());
  EXPECT_EQ(CountedObject::live, 6);
  EXPECT_EQ(pool.OverflowLive(), 4);
  EXPECT_EQ(pool.InUse(), 6);

  // Given back in an order that mixes pooled and extra objects: two extras
  // are kept, the two beyond the bound destroyed.
  for (int i : {5, 0, 2, 4, 1, 3}) pool.Release(used[static_cast<std::size_t>(i)]);
  EXPECT_EQ(CountedObject::live, 4);
  EXPECT_EQ(pool.Size(), 4);
  EXPECT_EQ(pool.FreeCount(), 4);
  EXPECT_EQ(pool.OverflowLive(), 0);
  EXPECT_EQ(pool.InUse(), 0);

  // The next four come from the pool, each once; the fifth is an extra again.
  std::vector<CountedObject*> again;
  for (int i = 0; i < 4; ++i) again.push_back(pool.Acquire());
  EXPECT_EQ(CountedObject::live, 4);
  int index_sum = 0;
  for (CountedObject* o : again) index_sum += o->PoolIndex;
  EXPECT_EQ(index_sum, 0 + 1 + 2 + 3);
  CountedObject* extra = pool.Acquire();
  EXPECT_EQ(extra->PoolIndex, -1);
  EXPECT_EQ(CountedObject::live, 5);

  // A second release of a kept object changes nothing.
  CountedObject* stale = again[0];
  pool.Release(again[0]);
  pool.Release(stale);
  EXPECT_EQ(pool.FreeCount(), 1);
  EXPECT_EQ(pool.InUse(), 4);
  pool.Release(extra);
  EXPECT_EQ(CountedObject::live, 4) << "the pool is full: the extra is destroyed";
  for (std::size_t i = 1; i < again.size(); ++i) pool.Release(again[i]);
  EXPECT_EQ(pool.FreeCount(), 4);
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
