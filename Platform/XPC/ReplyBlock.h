// ReplyBlock: the reply handler of one call. It may be copied and called from any thread; only
// its first call runs the handler, later calls are ignored. On the service side the handler sends
// the reply (and drops it when the connection has ended); on the host side it is the host's own
// completion handler.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/XPC/Data.h"
#include "Platform/XPC/Error.h"

namespace XPC {

template <typename... Arguments>
class ReplyBlock {
 public:
  using Handler = std::function<void(Arguments...)>;

  ReplyBlock() = default;
  explicit ReplyBlock(Handler handler) : state_(std::make_shared<State>(std::move(handler))) {}

  template <typename... Given>
  void operator()(Given&&... arguments) const {
    if (!state_ || state_->called.exchange(true)) return;
    auto handler = std::move(state_->handler);
    handler(std::forward<Given>(arguments)...);
  }

 private:
  struct State {
    explicit State(Handler h) : handler(std::move(h)) {}
    std::atomic<bool> called{false};
    Handler handler;
  };
  std::shared_ptr<State> state_;
};

// The three reply shapes of the transport: nothing, an error or none, a data object or none and
// an error or none.
using EmptyReply = ReplyBlock<>;
using ErrorReply = ReplyBlock<std::optional<Error>>;
using DataErrorReply = ReplyBlock<std::optional<Data>, std::optional<Error>>;

}  // namespace XPC
