// OneFreeWorker: while it lives, every worker of the shared task pool but one is held by a
// blocked task, so all other tasks run one job at a time on the remaining worker, in the pool's
// documented order (user-initiated jobs first, then each priority in the order queued). Tests use
// it to reach interleavings that otherwise depend on timing. Test thread only.
#pragma once

#include <latch>
#include <memory>
#include <vector>

#include "Platform/Concurrency/TaskHandle.h"
#include "Platform/Concurrency/ThreadPool.h"

class OneFreeWorker {
 public:
  OneFreeWorker() {
    const unsigned heldWorkers = Concurrency::ThreadPool::shared().threadCount() - 1;
    auto held = std::make_shared<std::latch>(heldWorkers);
    for (unsigned worker = 0; worker < heldWorkers; ++worker) {
      blockers_.push_back(Concurrency::startTask(Concurrency::TaskPriority::userInitiated,
                                                 [held, release = release_]() -> Concurrency::Task<void> {
                                                   held->count_down();
                                                   release->wait();
                                                   co_return;
                                                 }));
    }
    held->wait();
  }

  ~OneFreeWorker() {
    release_->count_down();
    for (const auto& blocker : blockers_) Concurrency::blockingWait(blocker);
  }

  OneFreeWorker(const OneFreeWorker&) = delete;
  OneFreeWorker& operator=(const OneFreeWorker&) = delete;

 private:
  std::shared_ptr<std::latch> release_ = std::make_shared<std::latch>(1);
  std::vector<Concurrency::TaskHandle<void>> blockers_;
};
