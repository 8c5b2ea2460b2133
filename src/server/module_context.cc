/*
 * Forwards each call to the parts the context was built over. Immediate posts go straight to the
 * controller's window, delayed ones go through the event queue, and task calls go to the scheduler
 * when one exists.
 */
#include "server/module_context.h"

#include "server/messages.h"

namespace server {

std::uint32_t ModuleContext::Post(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
  return runtime::PostMessage(parts_.window.Handle(), msg, wparam, lparam);
}

void ModuleContext::PostDelayed(std::uint32_t msg, std::int32_t wparam, std::int32_t retry_kind,
                                std::uint32_t delay_ms, std::int32_t lparam) {
  parts_.event_queue.PostDelayed(&parts_.window, msg, wparam, lparam, retry_kind, delay_ms, false);
}

void ModuleContext::RequestStatusRefresh(std::int32_t retry_kind) {
  parts_.event_queue.PostDelayed(&parts_.window, kMsgRefreshStatus, 0, 0, retry_kind, 0,
                                 /*unique=*/true);
}

void ModuleContext::PostNotice(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
  // A refused immediate post falls back to the delayed queue with zero delay and kRetryForever, so
  // the notice is retried rather than dropped.
  if (Post(msg, wparam, lparam) != runtime::kNoError) {
    PostDelayed(msg, wparam, runtime::kRetryForever, 0, lparam);
  }
}

void ModuleContext::SetHandler(std::uint32_t msg, MessageTable::Handler handler) {
  parts_.messages.SetHandler(msg, std::move(handler));
}

void ModuleContext::AddLogLine(std::string text) {
  parts_.log.Append(std::move(text));
  // The line is appended before the refresh is posted, so the refresh handler finds it already in
  // the log.
  Post(kMsgRefreshLog);
}

runtime::TDateTime ModuleContext::CurrentTime() {
  // Both conditions must hold: with the setting on but no reference clock given, the local clock
  // answers and the null pointer is never read.
  if (parts_.settings.UseInternetReferenceTime && parts_.reference_time) {
    return parts_.reference_time->Now();
  }
  return parts_.clock.Now();
}

void ModuleContext::AddTask(std::uint32_t msg, std::int32_t interval_ms, bool enabled,
                            std::int32_t kind, runtime::SchedulerCondition condition) {
  // Without a scheduler the call is silently ignored; no error is returned.
  if (parts_.scheduler) {
    parts_.scheduler->AddTask(msg, &parts_.window, std::move(condition), interval_ms, enabled,
                              kind);
  }
}

void ModuleContext::SetTask(std::uint32_t msg, std::int32_t interval_ms, bool enabled,
                            std::int32_t kind, runtime::SchedulerCondition condition) {
  if (parts_.scheduler) {
    parts_.scheduler->SetTask(msg, &parts_.window, std::move(condition), interval_ms, enabled,
                              kind);
  }
}

void ModuleContext::DisableTask(std::uint32_t msg) {
  if (parts_.scheduler) parts_.scheduler->DisableTask(msg, &parts_.window);
}

}  // namespace server
