/*
 * Passes the host's calls to the engine. Each decoded request becomes a task that is registered
 * under a key of request id plus an acceptance counter, and that removes its own entry when done.
 * The single shutdown refuses new requests, takes every registered handle, may cancel them, awaits
 * them all and then unloads. Every call gets exactly one reply.
 */
#include "TessivoRefineXPC/Service/TessivoRefineXPCService.h"

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCError.h"

namespace {

using Concurrency::Task;
using Concurrency::TaskHandle;
using Concurrency::TaskPriority;

// The path of the file URL made from a request's path: a relative path (the empty one too) is
// taken from the working directory; nothing else changes.
std::filesystem::path fileURLPath(const std::string& path) {
  // With a working directory of /srv, "models/a" becomes /srv/models/a and "" becomes /srv; if the
  // working directory cannot be read, the relative path comes back unchanged.
  std::filesystem::path given(path);
  if (given.is_absolute()) return given;
  std::error_code error;
  auto directory = std::filesystem::current_path(error);
  if (error) return given;
  return path.empty() ? directory : directory / given;
}

std::string localizedDescription(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    // Exceptions not derived from std::exception carry no text, so the host gets this fixed
    // sentence.
    return "The operation could not be completed.";
  }
}

XPC::Error operationFailed(std::exception_ptr failure) {
  return makeTessivoRefineXPCError(TessivoRefineXPCErrorCode::operationFailed, localizedDescription(std::move(failure)));
}

XPC::Error shuttingDown() {
  return makeTessivoRefineXPCError(TessivoRefineXPCErrorCode::shuttingDown, std::string(tessivoRefineShuttingDownText));
}

Task<void> runPrepare(std::shared_ptr<TessivoRefineInferenceEngineInterface> engine, TessivoRefinePrepareRequest request,
                      XPC::ErrorReply reply) {
  // The failure is captured and the reply is sent after the try block, so exactly one reply goes
  // out on either path.
  std::exception_ptr failure;
  try {
    co_await engine->prepare(fileURLPath(request.modelDirectoryPath), request.systemPrompt);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    reply(operationFailed(failure));
  } else {
    reply(std::nullopt);
  }
}

Task<void> runEnhance(std::shared_ptr<TessivoRefineInferenceEngineInterface> engine, TessivoRefineEnhanceRequest request,
                      XPC::DataErrorReply reply) {
  std::exception_ptr failure;
  XPC::Data response;
  try {
    auto output = co_await engine->enhance(request.transcript, fileURLPath(request.modelDirectoryPath), request.systemPrompt);
    // Encoding stays inside the try so that a failure to encode the response is also reported as
    // operationFailed.
    response = TessivoRefineEnhanceResponse{request.requestID, std::move(output)}.encode();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    reply(std::nullopt, operationFailed(failure));
  } else {
    reply(std::move(response), std::nullopt);
  }
}

Task<void> runShutdown(bool cancelActiveTasks, std::vector<TaskHandle<void>> tasks,
                       std::shared_ptr<TessivoRefineInferenceEngineInterface> engine) {
  // Every task is cancelled before any is awaited, so no cancellation waits on another task's
  // completion.
  if (cancelActiveTasks)
    for (const auto& task : tasks) task.cancel();
  for (const auto& task : tasks) co_await task;
  co_await engine->unload();
}

Task<void> replyWhenFinished(TaskHandle<void> shutdownTask, XPC::EmptyReply reply) {
  co_await shutdownTask;
  // The host's shutdown reply therefore arrives only after the engine has unloaded.
  reply();
}

}  // namespace

TessivoRefineXPCService::TessivoRefineXPCService(std::shared_ptr<TessivoRefineInferenceEngineInterface> engine)
    : engine_(std::move(engine)) {}

void TessivoRefineXPCService::prepare(std::optional<XPC::Data> request, XPC::ErrorReply reply) {
  auto decoded = TessivoRefinePrepareRequest::decode(request);
  if (!decoded) {
    reply(makeTessivoRefineXPCError(TessivoRefineXPCErrorCode::invalidRequest,
                                    std::string(tessivoRefineInvalidPrepareRequestText)));
    return;
  }
  auto id = decoded->requestID;
  if (!startTask(id, TaskPriority::utility, runPrepare(engine_, std::move(*decoded), reply))) reply(shuttingDown());
}

void TessivoRefineXPCService::enhance(std::optional<XPC::Data> request, XPC::DataErrorReply reply) {
  auto decoded = TessivoRefineEnhanceRequest::decode(request);
  if (!decoded) {
    reply(std::nullopt, makeTessivoRefineXPCError(TessivoRefineXPCErrorCode::invalidRequest,
                                                  std::string(tessivoRefineInvalidEnhanceRequestText)));
    return;
  }
  auto id = decoded->requestID;
  if (!startTask(id, TaskPriority::userInitiated, runEnhance(engine_, std::move(*decoded), reply)))
    reply(std::nullopt, shuttingDown());
}

void TessivoRefineXPCService::shutdown(XPC::EmptyReply reply) {
  auto shutdownTask = beginShutdownIfNeeded(false);
  Concurrency::startTask(TaskPriority::utility, replyWhenFinished(std::move(shutdownTask), std::move(reply)));
}

Concurrency::Task<void> TessivoRefineXPCService::connectionInvalidated() {
  co_await beginShutdownIfNeeded(true);
}

bool TessivoRefineXPCService::startTask(const Foundation::Uuid& id, TaskPriority priority, Task<void> operation) {
  std::lock_guard lock(taskLock_);
  if (isShuttingDown_) return false;
  // The counter makes each key unique, so a repeated requestID gets its own entry instead of
  // replacing the earlier one.
  TaskKey key{id.bytes(), ++acceptedTasks_};
  // The task starts while the lock is held. Its removeTask also takes the lock, so it cannot run
  // before this emplace has stored the handle.
  activeTasks_.emplace(key, Concurrency::startTask(priority, runRegistered(weak_from_this(), key, std::move(operation))));
  return true;
}

Task<void> TessivoRefineXPCService::runRegistered(std::weak_ptr<TessivoRefineXPCService> service, TaskKey key,
                                                 Task<void> operation) {
  co_await std::move(operation);
  // The weak reference keeps the task from holding the service alive; if the object is gone, there
  // is no registry left to clean.
  if (auto self = service.lock()) self->removeTask(key);
}

void TessivoRefineXPCService::removeTask(const TaskKey& key) {
  std::lock_guard lock(taskLock_);
  activeTasks_.erase(key);
}

Concurrency::TaskHandle<void> TessivoRefineXPCService::beginShutdownIfNeeded(bool cancelActiveTasks) {
  std::lock_guard lock(taskLock_);
  // Later calls get the first shutdown's handle whatever their flag, so a shutdown() followed by
  // invalidation does not cancel the running requests.
  if (shutdownTask_) return *shutdownTask_;
  isShuttingDown_ = true;
  std::vector<TaskHandle<void>> tasks;
  tasks.reserve(activeTasks_.size());
  // The handles move out of the registry, so the finishing tasks' later removeTask calls find
  // nothing to erase.
  for (auto& [key, task] : activeTasks_) tasks.push_back(std::move(task));
  activeTasks_.clear();
  shutdownTask_ = Concurrency::startTask(TaskPriority::utility, runShutdown(cancelActiveTasks, std::move(tasks), engine_));
  return *shutdownTask_;
}
