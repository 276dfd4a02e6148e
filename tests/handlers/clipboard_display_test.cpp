// The clipboard component on a real display: other programs read what it writes.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/clipboard.hpp"
#include "fakes.hpp"

namespace {

// The outcome of one command: done is set by the completion callback, ok holds only if the output
// was read and the command exited successfully, and out holds its standard output.
struct Run {
    bool done = false;
    bool ok = false;
    std::string out;
};

// Runs a command to its end while the main loop keeps serving our side of the selection.
Run run_pumping(std::vector<const char*> argv, const char* input = nullptr) {
    // g_subprocess_newv needs a null-terminated argument array; argv is taken by value, so the
    // caller's vector stays unchanged.
    argv.push_back(nullptr);
    GError* error = nullptr;
    const auto flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                     (input ? G_SUBPROCESS_FLAGS_STDIN_PIPE : 0));
    GSubprocess* process = g_subprocess_newv(argv.data(), flags, &error);
    Run run;
    if (process == nullptr) {
        ADD_FAILURE() << argv[0] << ": " << error->message;
        g_error_free(error);
        return run;
    }
    // The callback writes into run on this stack frame, so the function must not return before
    // done is set.
    g_subprocess_communicate_utf8_async(
        process, input, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<Run*>(data);
            char* out = nullptr;
            r->ok = g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr) &&
                    g_subprocess_get_successful(G_SUBPROCESS(source));
            if (out) r->out = out;
            g_free(out);
            r->done = true;
        },
        &run);
    const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (!run.done && g_get_monotonic_time() < deadline) {
        // Non-blocking turns keep answering the command's selection requests, and a 1 ms sleep
        // when nothing was pending avoids a busy spin.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    // After the 30-second deadline the command is killed and the loop is turned, blocking, until
    // the callback has run, so it never writes into a Run that has already been returned.
    if (!run.done) {
        g_subprocess_force_exit(process);
        while (!run.done) g_main_context_iteration(nullptr, TRUE);
        ADD_FAILURE() << argv[0] << " did not finish";
    }
    g_object_unref(process);
    return run;
}

// Returns an empty optional when xclip fails, otherwise its output, which may be the empty string.
std::optional<std::string> read_clipboard() {
    Run r = run_pumping({"xclip", "-o", "-selection", "clipboard"});
    if (!r.ok) return std::nullopt;
    return r.out;
}

class ClipboardOnDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display"; }

    // Declared before clipboard so it is built first; the reference cast throws if the component
    // is not a Clipboard.
    std::unique_ptr<shell::Component> component = shell::clipboard::component();
    shell::clipboard::Clipboard& clipboard = dynamic_cast<shell::clipboard::Clipboard&>(*component);
};

TEST_F(ClipboardOnDisplay, OtherProgramsReadTheText) {
    // A URL with query and fragment characters, non-ASCII UTF-8 and the empty string.
    for (std::string text : {std::string("https://www.daviruz.com/watch?v=abc&t=42#c"), std::string("Grüße ✓"),
                             std::string("")}) {
        ASSERT_TRUE(clipboard.write_text(text));
        EXPECT_EQ(read_clipboard(), text);
    }
}

TEST_F(ClipboardOnDisplay, GtkReadsTheTextBackToo) {
    ASSERT_TRUE(clipboard.write_text("first"));
    ASSERT_TRUE(clipboard.write_text("second"));
    // Read in-process: the GTK wait turns the main loop so this process can serve its own
    // selection, and only the latest write should be seen.
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "second");
    g_free(text);
}

TEST_F(ClipboardOnDisplay, WritesAgainAfterAnotherProgramTookTheClipboard) {
    ASSERT_TRUE(clipboard.write_text("ours"));
    // Another program takes the selection; it serves one request, ours, and exits.
    GError* error = nullptr;
    // -loops 1 makes xclip exit after serving a single request, which the polling read below uses
    // up.
    const char* take[] = {"xclip", "-quiet", "-loops", "1", "-i", "-selection", "clipboard", nullptr};
    GSubprocess* other = g_subprocess_newv(take, G_SUBPROCESS_FLAGS_STDIN_PIPE, &error);
    ASSERT_NE(other, nullptr) << error->message;
    GOutputStream* in = g_subprocess_get_stdin_pipe(other);
    ASSERT_TRUE(g_output_stream_write_all(in, "theirs", 6, nullptr, nullptr, nullptr));
    // Closing stdin ends xclip's input, so it then takes the selection.
    ASSERT_TRUE(g_output_stream_close(in, nullptr, nullptr));
    // Wait until the selection has changed hands, then read theirs.
    std::optional<std::string> seen;
    const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < deadline) {
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        seen = text ? std::optional<std::string>(text) : std::nullopt;
        g_free(text);
        if (seen == "theirs") break;
        g_usleep(20000);
    }
    EXPECT_EQ(seen, "theirs");
    ASSERT_TRUE(g_subprocess_wait(other, nullptr, nullptr));
    g_object_unref(other);

    // The component must take the selection back after losing it.
    ASSERT_TRUE(clipboard.write_text("ours again"));
    EXPECT_EQ(read_clipboard(), "ours again");
}

TEST_F(ClipboardOnDisplay, ExitNoticeWithoutAClipboardManagerReturns) {
    fakes::FakeApp app;
    ASSERT_TRUE(clipboard.write_text("kept"));
    component->on_exit(app);
    // Still ours and still served while the process lives.
    EXPECT_EQ(read_clipboard(), "kept");
}

}  // namespace
