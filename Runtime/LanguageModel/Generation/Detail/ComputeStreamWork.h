// Internal to Runtime/LanguageModel/Generation: awaiting work on the compute layer's default stream
// from a task: the calling task suspends (its executor stays free) while `work` runs on the
// stream's thread, then resumes where it ran with the result or the work's exception.
// onComputeStream is cancellable: a caller that is already cancelled gets CancellationError without
// the work being queued; one cancelled while it waits resumes at once with CancellationError, and
// what the work returns later is dropped on the stream. onComputeStreamToEnd always waits for the
// work. onComputeStreamCheckingCancellation stops long work instead of leaving it behind: it hands
// the work a check that throws CancellationError once the caller has been cancelled, and waits for
// the work to end, so that a caller resuming after a cancellation leaves nothing of its work on the
// stream. Callable from any task.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Concurrency/AsyncStream.h"
#include "Platform/Concurrency/Cancellation.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/TaskHandle.h"
#include "Runtime/Compute/Stream.h"

namespace LanguageModel {

template <class T>
Concurrency::Task<T> onComputeStream(std::function<T()> work) {
  struct Done {};  // what a void result travels as
  using Carried = std::conditional_t<std::is_void_v<T>, Done, T>;
  Concurrency::checkCancellation();  // no work for a caller that is already cancelled
  auto [result, producer] = Concurrency::AsyncStream<Carried>::make();
  Compute::Stream::defaultStream().submit([work = std::move(work), producer = std::move(producer)] {
    std::exception_ptr failure;
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        producer.yield(Done{});
      } else {
        producer.yield(work());
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // Handed over outside the handler, so that this thread keeps no share of the error object.
    if (failure) producer.fail(std::move(failure));
  });
  std::optional<Carried> outcome = co_await result.next();
  if (!outcome) throw Concurrency::CancellationError();
  if constexpr (!std::is_void_v<T>) co_return std::move(*outcome);
}

template <class T>
Concurrency::Task<T> onComputeStreamToEnd(std::function<T()> work) {
  // A task of its own is never cancelled on the caller's account, so its wait runs to the end.
  // (The handle is named rather than a temporary of the co_await: GCC mishandles those.)
  Concurrency::TaskHandle<T> waiting = Concurrency::startTask(onComputeStream<T>(std::move(work)));
  co_return co_await waiting;
}

template <class T>
Concurrency::Task<T> onComputeStreamCheckingCancellation(std::function<T(const Concurrency::CancellationCheck&)> work) {
  Concurrency::checkCancellation();  // no work for a caller that is already cancelled
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  const Concurrency::CancellationHandlerScope stopsWork([cancelled] { cancelled->store(true); });
  std::function<T()> checked = [work = std::move(work), cancelled] {
    const Concurrency::CancellationCheck check = [&cancelled] {
      if (cancelled->load()) throw Concurrency::CancellationError();
    };
    return work(check);
  };
  Concurrency::Task<T> running = onComputeStreamToEnd(std::move(checked));
  co_return co_await std::move(running);
}

}  // namespace LanguageModel
