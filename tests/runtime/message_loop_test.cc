/*
 * Checks the message loop: a window gets a handle, PostMessage queues a message for that handle or
 * returns an error code, and closures queue alongside messages. RunUntilIdle or Run then handles
 * everything in posting order.
 */
#include "runtime/message_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace runtime {
namespace {

using namespace std::chrono_literals;

TEST(MessageLoopTest, HandlesMessagesAndClosuresOneAtATimeInPostingOrder) {
  MessageLoop loop;
  std::vector<std::string> seen;
  Window window(loop, [&](std::uint32_t msg, std::int32_t w, std::int32_t l) {
    seen.push_back("msg " + std::to_string(msg) + " " + std::to_string(w) + " " +
                   std::to_string(l));
  });
  WindowHandle handle = window.CreateHandle();
  EXPECT_EQ(window.CreateHandle(), handle);  // made once

  EXPECT_EQ(PostMessage(handle, 4040, 1, 0), kNoError);
  loop.PostTask([&] {
    seen.push_back("task");
    PostMessage(handle, 4055, 2, 0);  // posted from a handler: runs after what is queued
  });
  EXPECT_EQ(PostMessage(handle, 4041, 3, 7), kNoError);
  // The count is four because the message posted from inside the task joins the same queue and is
  // handled within this one drain.
  EXPECT_EQ(loop.RunUntilIdle(), 4u);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"msg 4040 1 0", "task", "msg 4041 3 7", "msg 4055 2 0"}));
}

TEST(MessageLoopTest, ADestroyedWindowRefusesPostsWith1400AndDropsQueuedOnes) {
  MessageLoop loop;
  int handled = 0;
  Window window(loop, [&](std::uint32_t, std::int32_t, std::int32_t) { ++handled; });
  WindowHandle handle = window.CreateHandle();
  ASSERT_EQ(PostMessage(handle, 1, 0, 0), kNoError);
  // Destroying the handle refuses later posts and also discards the message already queued for it,
  // so the handler never runs.
  window.DestroyHandle();
  EXPECT_FALSE(window.HandleAllocated());
  EXPECT_EQ(PostMessage(handle, 2, 0, 0), kErrorInvalidWindowHandle);
  loop.RunUntilIdle();
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(PostMessage(kNoWindow, 3, 0, 0), kErrorInvalidWindowHandle);
}

TEST(MessageLoopTest, AFullQueueRefusesPostsUntilItDrains) {
  // With a limit of two, the third message is refused with a quota error while the first two still
  // wait; only messages count toward the limit.
  MessageLoop loop(/*message_limit=*/2);
  Window window(loop, [](std::uint32_t, std::int32_t, std::int32_t) {});
  WindowHandle handle = window.CreateHandle();
  EXPECT_EQ(PostMessage(handle, 1, 0, 0), kNoError);
  EXPECT_EQ(PostMessage(handle, 2, 0, 0), kNoError);
  EXPECT_EQ(PostMessage(handle, 3, 0, 0), kErrorNotEnoughQuota);
  loop.PostTask([] {});  // closures are not limited
  loop.RunUntilIdle();
  EXPECT_EQ(PostMessage(handle, 4, 0, 0), kNoError);
}

TEST(MessageLoopTest, RunHandlesPostsFromOtherThreadsUntilQuit) {
  MessageLoop loop;
  std::vector<std::int32_t> values;
  Window window(loop, [&](std::uint32_t msg, std::int32_t w, std::int32_t) {
    if (msg == 2) {
      loop.Quit();
    } else {
      values.push_back(w);
    }
  });
  WindowHandle handle = window.CreateHandle();
  // The producer posts from its own thread while Run blocks this one. The values arriving in order
  // show cross-thread order is kept. Message 2 makes the handler call Quit so that Run returns.
  std::thread producer([handle] {
    for (int i = 0; i < 1000; ++i) PostMessage(handle, 1, i, 0);
    PostMessage(handle, 2, 0, 0);
  });
  loop.Run();
  producer.join();
  ASSERT_EQ(values.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace runtime
