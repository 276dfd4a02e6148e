// The web engine reads the table's addresses as the table says: the reader and the engine agree.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cases.hpp"
#include "display.hpp"

namespace {

// `text` as a JavaScript string literal. Controls, NUL among them, are written as \u escapes:
// the script goes to the engine as a C string, which a raw NUL would cut short.
std::string js_string(std::string_view text) {
    std::string out;
    out += '"';
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            out += fmt::format("\\u{:04x}", c);
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

// A JavaScript string as its UTF-8 bytes, NULs kept.
std::string js_bytes(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

struct Reading {
    std::string input;                // the string the engine was given, as it got it
    std::optional<std::string> href;  // new URL(input).href; nothing when it throws
};

std::optional<Reading> engine_reads(WebKitWebView* view, std::string_view input) {
    struct Answer {
        bool done = false;
        std::optional<Reading> reading;
    };
    auto answer = std::make_shared<Answer>();
    const std::string script = "const input = " + js_string(input) +
                               ";\n"
                               "let href = null;\n"
                               "try { href = new URL(input).href; } catch (e) {}\n"
                               "return [input, href];";
    webkit_web_view_call_async_javascript_function(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Answer>> holder(static_cast<std::shared_ptr<Answer>*>(data));
            Answer& a = **holder;
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value != nullptr) {
                JSCValue* given = jsc_value_object_get_property_at_index(value, 0);
                JSCValue* href = jsc_value_object_get_property_at_index(value, 1);
                Reading reading{js_bytes(given), std::nullopt};
                if (!jsc_value_is_null(href)) reading.href = js_bytes(href);
                a.reading = std::move(reading);
                g_object_unref(href);
                g_object_unref(given);
                g_object_unref(value);
            } else {
                ADD_FAILURE() << "the script failed: " << (error != nullptr ? error->message : "unknown");
                g_clear_error(&error);
            }
            a.done = true;
        },
        new std::shared_ptr<Answer>(answer));
    EXPECT_TRUE(display::wait_until([&] { return answer->done; })) << "the engine did not answer for " << input;
    return answer->reading;
}

TEST(EngineReadsTheTable, AsTheReaderDoes) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    GtkWidget* window = gtk_offscreen_window_new();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    ASSERT_TRUE(display::load_html(view, "<!doctype html><p>urls</p>", "https://www.daviruz.com/"));
    for (const auto& c : url_cases::kCases) {
        const auto reading = engine_reads(view, c.input);
        if (!reading) continue;  // reported where it failed
        // The engine got every byte, NULs and controls included.
        EXPECT_EQ(reading->input, c.input);
        const auto& href = reading->href;
        switch (c.verdict) {
            case url_cases::Verdict::Read:
                EXPECT_EQ(href, std::optional<std::string>(c.href)) << c.input;
                break;
            case url_cases::Verdict::Invalid:
                EXPECT_EQ(href, std::nullopt) << c.input;
                break;
            case url_cases::Verdict::Beyond:
                EXPECT_TRUE(href.has_value()) << c.input;
                break;
        }
    }
    gtk_widget_destroy(window);
}

}  // namespace
