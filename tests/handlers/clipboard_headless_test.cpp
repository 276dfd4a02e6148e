// The clipboard component where no display is open: it reports the failure instead of crashing.
#include <gtest/gtest.h>

#include <thread>

#include "shell/clipboard.hpp"

namespace {

// Throws std::bad_cast if the component is not a Clipboard.
shell::clipboard::Clipboard& as_clipboard(shell::Component& c) {
    return dynamic_cast<shell::clipboard::Clipboard&>(c);
}

TEST(ClipboardWithoutDisplay, IsRegisteredUnderItsName) {
    auto component = shell::clipboard::component();
    EXPECT_EQ(component->name(), "clipboard-manager");
}

// GTK is never initialised in this file, so the write must fail with a non-empty message rather
// than crash.
TEST(ClipboardWithoutDisplay, WriteFailsWithAnError) {
    auto component = shell::clipboard::component();
    auto written = as_clipboard(*component).write_text("https://www.daviruz.com/");
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().message.empty());
}

TEST(ClipboardWithoutDisplay, WriteFromAnotherThreadFails) {
    auto component = shell::clipboard::component();
    // Default-constructed, then assigned on the other thread; join() finishes before it is read.
    shell::Result<void> written;
    std::thread([&] { written = as_clipboard(*component).write_text("x"); }).join();
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("main thread"), std::string::npos) << written.error().message;
}

TEST(ClipboardWithoutDisplay, InvalidUtf8IsRefused) {
    auto component = shell::clipboard::component();
    // The bytes 0xff and 0xfe never occur in UTF-8, and the message must name the encoding rather
    // than the missing display.
    auto written = as_clipboard(*component).write_text("\xff\xfe");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("UTF-8"), std::string::npos) << written.error().message;
}

}  // namespace
