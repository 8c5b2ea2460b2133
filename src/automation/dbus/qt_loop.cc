#include "automation/dbus/qt_loop.h"

#include <QCoreApplication>

namespace automation {
namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kTaskEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MessageEvent final : QEvent {
  MessageEvent(runtime::WindowHandle h, std::uint32_t m, std::int32_t w, std::int32_t l)
      : QEvent(kMessageEvent), handle(h), msg(m), wparam(w), lparam(l) {}
  runtime::WindowHandle handle;
  std::uint32_t msg;
  std::int32_t wparam;
  std::int32_t lparam;
};

struct TaskEvent final : QEvent {
  explicit TaskEvent(std::function<void()> t) : QEvent(kTaskEvent), task(std::move(t)) {}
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
  QCoreApplication::postEvent(this, new MessageEvent(handle, msg, wparam, lparam));
  return runtime::kNoError;
}

void QtMessageWindow::PostTask(std::function<void()> task) {
  QCoreApplication::postEvent(this, new TaskEvent(std::move(task)));
}

void QtMessageWindow::customEvent(QEvent* event) {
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
