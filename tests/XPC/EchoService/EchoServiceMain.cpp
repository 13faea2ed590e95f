// The echo service of the transport tests: socket-activated (or bound at the identifier given as
// its argument), it answers EchoProtocol and exits with status 0 when its last connection ends.
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "Platform/XPC/Listener.h"
#include "tests/XPC/EchoService/EchoProtocol.h"

namespace {

class Echo final : public EchoProtocol {
 public:
  void echo(std::optional<XPC::Data> argument, XPC::DataErrorReply reply) override {
    reply(std::to_string(::getpid()) + ":" + argument.value_or(""), std::nullopt);
  }
  void check(std::optional<XPC::Data>, XPC::ErrorReply reply) override { reply(std::nullopt); }
  void ping(XPC::EmptyReply reply) override { reply(); }
};

class Delegate final : public XPC::ListenerDelegate {
 public:
  bool shouldAcceptNewConnection(XPC::Listener&, const std::shared_ptr<XPC::Connection>& connection) override {
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    connection->setExportedInterface(XPC::Interface::withProtocol<EchoProtocol>());
    connection->setExportedObject<EchoProtocol>(std::make_shared<Echo>());
    connection->setInvalidationHandler([this] {
      std::lock_guard lock(mutex_);
      if (--connections_ == 0) std::_Exit(0);
    });
    connection->resume();
    return true;
  }

 private:
  std::mutex mutex_;
  int connections_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  auto listener = XPC::Listener::serviceListener(argc > 1 ? argv[1] : "test.echo");
  listener->setDelegate(std::make_shared<Delegate>());
  listener->resume();
  return 0;
}
