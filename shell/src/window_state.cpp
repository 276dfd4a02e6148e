// The window-state component (the record, the file and the hooks come with their own change).
#include "shell/window_state.hpp"

namespace shell::window_state {

namespace {
class WindowState final : public Component {
public:
    explicit WindowState(Options options) : options_(std::move(options)) {}
    std::string_view name() const override { return kName; }

private:
    Options options_;
};
}  // namespace

std::unique_ptr<Component> component(Options options) { return std::make_unique<WindowState>(std::move(options)); }

}  // namespace shell::window_state
