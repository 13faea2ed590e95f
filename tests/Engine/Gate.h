// Gate<T>: a point where a fake runtime operation waits until the test thread opens it with a
// value. Awaiting opened() ignores the awaiting task's cancellation, as a runtime that notices
// it only at its own checks would. Open it once; any thread.
#pragma once

#include <stdexcept>
#include <utility>

#include "Platform/Concurrency/AsyncStream.h"
#include "Platform/Concurrency/TaskHandle.h"

template <class T>
class Gate {
 public:
  Gate() : Gate(Concurrency::AsyncStream<T>::make()) {}

  void open(T value) const { continuation_.yield(std::move(value)); }
  const Concurrency::TaskHandle<T>& opened() const { return opened_; }

 private:
  using Channel = std::pair<Concurrency::AsyncStream<T>, typename Concurrency::AsyncStream<T>::Continuation>;
  explicit Gate(Channel channel)
      : continuation_(channel.second),
        opened_(Concurrency::startTask(Concurrency::TaskPriority::utility, firstValue(std::move(channel.first)))) {}

  static Concurrency::Task<T> firstValue(Concurrency::AsyncStream<T> stream) {
    std::optional<T> value = co_await stream.next();
    if (!value) throw std::logic_error("gate dropped before it was opened");
    co_return std::move(*value);
  }

  typename Concurrency::AsyncStream<T>::Continuation continuation_;
  Concurrency::TaskHandle<T> opened_;
};
