// The clipboard component on GTK's CLIPBOARD selection.
#include "shell/clipboard.hpp"

#include <string>
#include <thread>

#include <gtk/gtk.h>

namespace shell::clipboard {

namespace {

class GtkClipboardComponent final : public Clipboard {
public:
    // Made by the entry routine, on the thread that runs GTK.
    GtkClipboardComponent() : main_thread_(std::this_thread::get_id()) {}
    // The text stays on offer; GTK frees it when another owner takes over.
    ~GtkClipboardComponent() override {
        if (owned_ != nullptr) owned_->owner = nullptr;
    }

    Result<void> write_text(std::string_view text) override {
        if (std::this_thread::get_id() != main_thread_) {
            return fail("the clipboard can only be written from the main thread");
        }
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            return fail("the text is not valid UTF-8");
        }
        if (text.size() > static_cast<std::size_t>(G_MAXINT)) return fail("the text is too long for the clipboard");
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return fail("no display to hold the clipboard");
        GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);

        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_text_targets(list, 0);
        int n_targets = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n_targets);
        gtk_target_list_unref(list);

        auto* content = new Content{this, std::string(text)};
        const gboolean ok = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(n_targets),
                                                        &Content::get, &Content::clear, content);
        gtk_target_table_free(targets, n_targets);
        if (!ok) {
            // GTK drops the callbacks when it could not take the selection, so the content is ours.
            delete content;
            return fail("could not take ownership of the clipboard");
        }
        owned_ = content;
        return {};
    }

    void on_exit(AppHandle&) override {
        // Text we still own would vanish with the process: hand it to a clipboard manager, where
        // one runs (without one this returns at once).
        if (owned_ == nullptr || std::this_thread::get_id() != main_thread_) return;
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return;
        GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_can_store(clipboard, nullptr, 0);
        gtk_clipboard_store(clipboard);
    }

private:
    // The text offered on the selection; GTK frees it when another owner takes over.
    struct Content {
        GtkClipboardComponent* owner;
        std::string text;

        static void get(GtkClipboard*, GtkSelectionData* data, guint, gpointer user_data) {
            const auto* self = static_cast<Content*>(user_data);
            gtk_selection_data_set_text(data, self->text.data(), static_cast<gint>(self->text.size()));
        }
        static void clear(GtkClipboard*, gpointer user_data) {
            auto* self = static_cast<Content*>(user_data);
            if (self->owner != nullptr && self->owner->owned_ == self) self->owner->owned_ = nullptr;
            delete self;
        }
    };

    std::thread::id main_thread_;
    Content* owned_ = nullptr;
};

}  // namespace

std::unique_ptr<Component> component() { return std::make_unique<GtkClipboardComponent>(); }

}  // namespace shell::clipboard
