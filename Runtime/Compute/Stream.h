// Stream: a queue of work run in order on a thread of the compute layer's own. Model work is
// submitted to the default stream; synchronize() waits until everything queued so far has
// finished and then reports the first failure of a task that nobody waited for. run() queues a
// task and waits for that task alone, passing its result or exception back. Every member may be
// called from any thread; calls made from the stream's own thread run the task inline.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace Compute {

class Stream {
 public:
  Stream();
  ~Stream();  // finishes what is queued
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  static Stream& defaultStream();

  void submit(std::function<void()> task);
  void synchronize();
  bool onStreamThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  template <typename F>
  std::invoke_result_t<F> run(F&& function) {
    using Result = std::invoke_result_t<F>;
    if (onStreamThread()) return function();
    std::packaged_task<Result()> task(std::forward<F>(function));
    std::future<Result> result = task.get_future();
    enqueue([&task] { task(); }, true);
    return result.get();
  }

 private:
  struct Item {
    std::function<void()> task;
    bool reportsItself;  // run(): its exception travels through its future
  };
  void enqueue(std::function<void()> task, bool reportsItself);
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Item> queue_;
  std::uint64_t submitted_ = 0;
  std::uint64_t finished_ = 0;
  std::exception_ptr pendingError_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace Compute
