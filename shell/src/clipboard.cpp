// The clipboard component on GTK's clipboard.
#include "shell/clipboard.hpp"

namespace shell::clipboard {

namespace {
class GtkClipboardComponent final : public Clipboard {
public:
    Result<void> write_text(std::string_view) override { return fail("the clipboard is not available"); }
};
}  // namespace

std::unique_ptr<Component> component() { return std::make_unique<GtkClipboardComponent>(); }

}  // namespace shell::clipboard
