// TessivoRefineXPCService: answers the host on one connection. It decodes each prepare and enhance
// document, runs every accepted request as a task registered under its requestID, drives the
// connection's own engine, answers every call exactly once, and shuts down once: on
// shutdownWithReply: (running requests finish) or on invalidation (running requests are
// cancelled); shutting down refuses new requests, waits for the running ones, then unloads.
//
// The protocol methods are called on the connection's thread and return at once; replies come
// from pool tasks. connectionInvalidated() is awaited by the connection's clean-up task. Make it
// with std::make_shared: request tasks hold it weakly.
//
// A requestID repeated while an earlier request under it still runs is accepted and tracked
// beside the earlier one, so a shutdown cancels and waits for both, and each removes only itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Platform/Concurrency/TaskHandle.h"
#include "Platform/Foundation/Uuid.h"
#include "Shared/TessivoRefineXPCProtocol.h"
#include "TessivoRefineXPC/Service/TessivoRefineInferenceEngineInterface.h"

class TessivoRefineXPCService final : public TessivoRefineXPCProtocol,
                                      public std::enable_shared_from_this<TessivoRefineXPCService> {
 public:
  explicit TessivoRefineXPCService(std::shared_ptr<TessivoRefineInferenceEngineInterface> engine);

  void prepare(std::optional<XPC::Data> request, XPC::ErrorReply reply) override;
  void enhance(std::optional<XPC::Data> request, XPC::DataErrorReply reply) override;
  void shutdown(XPC::EmptyReply reply) override;

  // Starts the shutdown with cancellation, or joins the one begun; ends when it has finished.
  Concurrency::Task<void> connectionInvalidated();

 private:
  // Entries are keyed by request id and the order of acceptance, which tells repeated ids apart.
  using TaskKey = std::pair<Foundation::Uuid::Bytes, std::uint64_t>;

  bool startTask(const Foundation::Uuid& id, Concurrency::TaskPriority priority, Concurrency::Task<void> operation);
  // The body of a registered request task: the operation, then its own removal from the registry
  // if the service object still exists.
  static Concurrency::Task<void> runRegistered(std::weak_ptr<TessivoRefineXPCService> service, TaskKey key,
                                               Concurrency::Task<void> operation);
  void removeTask(const TaskKey& key);
  Concurrency::TaskHandle<void> beginShutdownIfNeeded(bool cancelActiveTasks);

  const std::shared_ptr<TessivoRefineInferenceEngineInterface> engine_;
  std::mutex taskLock_;
  std::map<TaskKey, Concurrency::TaskHandle<void>> activeTasks_;  // guarded by taskLock_
  std::optional<Concurrency::TaskHandle<void>> shutdownTask_;      // guarded by taskLock_
  bool isShuttingDown_ = false;                                     // guarded by taskLock_
  std::uint64_t acceptedTasks_ = 0;                                 // guarded by taskLock_
};
