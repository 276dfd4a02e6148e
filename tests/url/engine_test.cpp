// The web engine reads the table's addresses as the table says: the reader and the engine agree.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "cases.hpp"
#include "display.hpp"

namespace {

// The engine's serialization of `input` (new URL(input).href), or nothing when it throws.
std::optional<std::string> engine_reads(WebKitWebView* view, std::string_view input) {
    struct Answer {
        bool done = false;
        std::optional<std::string> href;
    };
    auto answer = std::make_shared<Answer>();
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    const std::string text(input);
    g_variant_dict_insert(&args, "input", "s", text.c_str());
    webkit_web_view_call_async_javascript_function(
        view, "try { return [new URL(input).href]; } catch (e) { return []; }", -1, g_variant_dict_end(&args),
        nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Answer>> holder(static_cast<std::shared_ptr<Answer>*>(data));
            Answer& a = **holder;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value != nullptr) {
                JSCValue* first = jsc_value_object_get_property_at_index(value, 0);
                if (!jsc_value_is_undefined(first)) {
                    gchar* href = jsc_value_to_string(first);
                    a.href = href;
                    g_free(href);
                }
                g_object_unref(first);
                g_object_unref(value);
            }
            a.done = true;
        },
        new std::shared_ptr<Answer>(answer));
    EXPECT_TRUE(display::wait_until([&] { return answer->done; })) << "the engine did not answer for " << input;
    return answer->href;
}

TEST(EngineReadsTheTable, AsTheReaderDoes) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    GtkWidget* window = gtk_offscreen_window_new();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    ASSERT_TRUE(display::load_html(view, "<!doctype html><p>urls</p>", "https://www.daviruz.com/"));
    for (const auto& c : url_cases::kCases) {
        const auto href = engine_reads(view, c.input);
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
