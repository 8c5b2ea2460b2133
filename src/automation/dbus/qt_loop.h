// The Qt event loop as the main thread's message loop.
//
// QtMessageWindow is a window whose posted messages arrive as events on the
// Qt object's thread and are handed to its handler one at a time, in posting
// order, interleaved with closures posted through QtTaskPoster to the same
// object. Posting is thread-safe (QCoreApplication::postEvent). Create and
// destroy on the main thread.
#pragma once

#include <QEvent>
#include <QObject>
#include <atomic>
#include <functional>

#include "runtime/message_target.h"
#include "runtime/task_poster.h"

namespace automation {

class QtMessageWindow final : public QObject,
                              public runtime::OwnedWindow,
                              public runtime::TaskPoster,
                              private runtime::MessageSink {
 public:
  using Handler = std::function<void(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam)>;

  QtMessageWindow() = default;
  ~QtMessageWindow() override;

  void SetHandler(Handler handler) { handler_ = std::move(handler); }

  runtime::WindowHandle CreateHandle() override;
  runtime::WindowHandle Handle() const override { return handle_.load(); }
  void DestroyHandle();

  void PostTask(std::function<void()> task) override;

 protected:
  void customEvent(QEvent* event) override;

 private:
  std::uint32_t Accept(runtime::WindowHandle handle, std::uint32_t msg, std::int32_t wparam,
                       std::int32_t lparam) override;

  Handler handler_;
  std::atomic<runtime::WindowHandle> handle_{runtime::kNoWindow};
};

}  // namespace automation
