#include "automation/dbus/qt_loop.h"

#include <QCoreApplication>

#include "base/happens_before.h"

namespace automation {
namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kTaskEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Events are made on the posting thread and read and destroyed on the
// window's. Qt's queue orders the two with a lock of its own, out of
// ThreadSanitizer's sight; the posting side marks each event before posting
// it, and the window's side takes the mark before it touches the event.
struct MessageEvent final : QEvent {
  MessageEvent(runtime::WindowHandle h, std::uint32_t m, std::int32_t w, std::int32_t l)
      : QEvent(kMessageEvent), handle(h), msg(m), wparam(w), lparam(l) {}
  ~MessageEvent() override { base::HappensAfter(this); }  // also when dropped undelivered
  runtime::WindowHandle handle;
  std::uint32_t msg;
  std::int32_t wparam;
  std::int32_t lparam;
};

struct TaskEvent final : QEvent {
  explicit TaskEvent(std::function<void()> t) : QEvent(kTaskEvent), task(std::move(t)) {}
  ~TaskEvent() override { base::HappensAfter(this); }
  std::function<void()> task;
};

}  // namespace

QtMessageWindow::~QtMessageWindow() { DestroyHandle(); }

runtime::WindowHandle QtMessageWindow::CreateHandle() {
  runtime::WindowHandle handle = handle_.load();
  if (handle != runtime::kNoWindow) return handle;
  handle = runtime::WindowRegistry::Instance().Register(*this);
  handle_.store(handle);
  return handle;
}

void QtMessageWindow::DestroyHandle() {
  const runtime::WindowHandle handle = handle_.exchange(runtime::kNoWindow);
  if (handle != runtime::kNoWindow) runtime::WindowRegistry::Instance().Unregister(handle);
}

std::uint32_t QtMessageWindow::Accept(runtime::WindowHandle handle, std::uint32_t msg,
                                      std::int32_t wparam, std::int32_t lparam) {
  auto* event = new MessageEvent(handle, msg, wparam, lparam);
  base::HappensBefore(event);
  QCoreApplication::postEvent(this, event);
  return runtime::kNoError;
}

void QtMessageWindow::PostTask(std::function<void()> task) {
  auto* event = new TaskEvent(std::move(task));
  base::HappensBefore(event);
  QCoreApplication::postEvent(this, event);
}

void QtMessageWindow::customEvent(QEvent* event) {
  base::HappensAfter(event);
  if (event->type() == kMessageEvent) {
    auto* m = static_cast<MessageEvent*>(event);
    // A message that arrives after its window handle was destroyed is dropped.
    if (m->handle == handle_.load() && handler_) handler_(m->msg, m->wparam, m->lparam);
  } else if (event->type() == kTaskEvent) {
    auto* t = static_cast<TaskEvent*>(event);
    if (t->task) t->task();
  }
}

}  // namespace automation
