// The program's side of the shell: the command handler the shell calls, and the
// views of the application handle and of page byte channels the program's code uses.
#include "app_access.hpp"
#include "dispatch.hpp"
#include "fatal_stop.hpp"
#include "page_channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/signal.hpp"
#include "shell/app_handle.hpp"
#include "shell/byte_channel.hpp"
#include "shell/command_call.hpp"
#include "events.hpp"
#include "shell/fatal.hpp"
#include "state.hpp"

namespace corvane::gui {
namespace {

class ShellPageChannel final : public PageChannel {
 public:
  explicit ShellPageChannel(shell::ByteChannel channel) : channel_(std::move(channel)) {}
  bool send(std::vector<std::uint8_t> bytes) override { return channel_.send(std::move(bytes)); }

  void close() override { channel_.close(); }

  rt::Task<bool> send_paced(std::vector<std::uint8_t> bytes) override {
    auto room = std::make_shared<rt::Signal>();
    for (;;) {
      switch (channel_.try_send(bytes)) {
        case shell::ByteChannel::TrySend::sent: co_return true;
        case shell::ByteChannel::TrySend::closed: co_return false;
        case shell::ByteChannel::TrySend::full: break;
      }
      // A wake-up that comes before the wait leaves its token, so none is lost.
      channel_.on_room(bytes.size(), [room] { room->notify(); });
      co_await room->wait();
    }
  }

 private:
  shell::ByteChannel channel_;
};

}  // namespace

std::shared_ptr<PageChannel> page_channel(const shell::ByteChannel& channel) {
  return std::make_shared<ShellPageChannel>(channel);
}

AppAccess::AppAccess(const shell::AppHandle& app)
    : state_([app] { return app.try_state<GuiState>(); }),
      emit_([app](std::string_view event, const Json& payload) {
        auto emitted = app.emit(event, payload);
        // An event the shell does not know is a fault of the emitting code: a fatal stop
        // that ends the task that met it (on the UI thread, the program).
        if (!emitted.ok()) fatal(emitted.error().message());
        return *emitted;
      }) {}

bool dispatch_command(shell::CommandCall&& call, shell::AppHandle app) {
  auto handle = std::make_shared<const shell::AppHandle>(app);
  CommandContext context{
      .app = AppAccess(app),
      .executor = app.runtime().executor(),
      .page_channel = [handle](const Json& value) -> std::shared_ptr<PageChannel> {
        auto channel = shell::ByteChannel::from_json(*handle, value);
        return channel ? page_channel(*channel) : nullptr;
      },
      .shell = handle,
  };
  shell::Reply reply = call.reply;
  Responder responder([reply](Json value) { reply.ok(std::move(value)); },
                      [reply](Json error) { reply.fail(std::move(error)); },
                      [reply](std::string text) { reply.ok_text(std::move(text)); });
  try {
    return dispatch(context, call.name, std::move(call.args), responder);
  } catch (const FatalStop& stop) {
    // A fatal stop met on the UI thread ends the program.
    shell::fatal_stop(stop.what());
  }
}

}  // namespace corvane::gui
