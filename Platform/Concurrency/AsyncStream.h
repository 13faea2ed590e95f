// AsyncStream<T>: elements handed from a producer on any thread to one consumer coroutine that
// pulls them one at a time, in the order pushed (buffered without bound).
//
// Producer (Continuation, copyable, thread-safe): yield pushes an element, finish ends the stream,
// fail ends it with an error. When the last copy of the Continuation goes away without either, the
// stream ends as by finish.
// Consumer (AsyncStream, movable, one pull at a time): `co_await stream.next()` gives the next
// element; after the elements, an empty optional for the end, or the error thrown (once).
// The consumer stops the stream when the task pulling is cancelled while a pull waits (that pull
// gives an element pushed before the stop, if any, else the end) or when the AsyncStream is
// destroyed. The producer is then told to stop: yield returns false and the stop handler runs
// once (on the stopping thread; at once if set after the stop). It must be short and not block.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/Concurrency/Cancellation.h"
#include "Platform/Concurrency/Detail/Execution.h"
#include "Platform/Concurrency/Detail/StreamState.h"

namespace Concurrency {

template <class T>
class AsyncStream {
 public:
  class Continuation {
   public:
    // False when the stream has stopped or ended: the element is dropped, the producer should stop.
    bool yield(T element) const { return producer_->state->push(std::move(element)); }
    void finish() const { producer_->state->end(nullptr); }
    void fail(std::exception_ptr error) const { producer_->state->end(std::move(error)); }
    bool isStopped() const { return producer_->state->isStopped(); }
    void setStopHandler(std::function<void()> handler) const { producer_->state->setStopHandler(std::move(handler)); }

   private:
    friend class AsyncStream;
    // Shared by all copies of one Continuation; the last copy to go ends the stream.
    struct Producer {
      explicit Producer(std::shared_ptr<Detail::StreamState<T>> producedState) : state(std::move(producedState)) {}
      ~Producer() { state->end(nullptr); }
      Producer(const Producer&) = delete;
      Producer& operator=(const Producer&) = delete;
      const std::shared_ptr<Detail::StreamState<T>> state;
    };
    explicit Continuation(std::shared_ptr<Detail::StreamState<T>> state)
        : producer_(std::make_shared<Producer>(std::move(state))) {}
    std::shared_ptr<Producer> producer_;
  };

  static std::pair<AsyncStream, Continuation> make() {
    auto state = std::make_shared<Detail::StreamState<T>>();
    return {AsyncStream(state), Continuation(state)};
  }

  AsyncStream(AsyncStream&&) noexcept = default;
  AsyncStream& operator=(AsyncStream&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~AsyncStream() { abandon(); }

  // Awaitable: the next element, the end (empty), or the producer's error thrown.
  auto next() {
    struct Pull {
      Detail::StreamState<T>* state;
      std::optional<CancellationHandlerScope> onCancel;
      bool await_ready() const { return state->hasOutcome(); }
      bool await_suspend(std::coroutine_handle<> consumer) {
        onCancel.emplace([stream = state] { stream->stop(false); });
        if (!state->waitForOutcome(consumer, Detail::currentContext())) return false;
        Detail::noteHandedOff();
        return true;
      }
      std::optional<T> await_resume() {
        onCancel.reset();
        return state->takeOutcome();
      }
    };
    return Pull{state_.get(), std::nullopt};
  }

 private:
  explicit AsyncStream(std::shared_ptr<Detail::StreamState<T>> state) : state_(std::move(state)) {}
  void abandon() {
    if (state_) state_->stop(true);
  }
  std::shared_ptr<Detail::StreamState<T>> state_;
};

}  // namespace Concurrency
