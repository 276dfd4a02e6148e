#pragma once
// The window-state component: remembers each window's size, position and state between runs in
// one file, read when the application is built and written at its exit notice.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/window.hpp"
#include "shell/window_state_file.hpp"

namespace shell::window_state {

// The aspects of a window that are restored and recorded.
enum StateFlags : std::uint32_t {
    kSize = 1,
    kPosition = 2,
    kMaximized = 4,
    kVisible = 8,
    kDecorations = 16,
    kFullscreen = 32,
    kAll = 63,
};

struct Options {
    std::string filename = ".window-state.json";
    std::uint32_t flags = kAll;
    std::vector<std::string> denylist;  // labels that are not tracked
};

inline constexpr std::string_view kName = "window-state";

// The component, keeping its file in the user's config folder under the application identifier.
std::unique_ptr<Component> component(Options options = {});

// The rules behind the component, on the window interface; they need no display.

// Whether one of the rectangle's four corners lies in the monitor (left and top edges inside,
// right and bottom edges outside).
bool touches(const Monitor& monitor, PhysicalPosition position, PhysicalSize size);

// Applies a record: decorations, position, size, maximized, fullscreen, then show and focus. The
// first call that fails ends it, except that the position is only a wish: it is set when the
// record's rectangle touches one of the monitors, and a window that cannot be placed (Wayland)
// stays where the system put it while the rest still applies.
Result<void> apply(WebviewWindow& window, const Record& record, std::uint32_t flags,
                   std::span<const Monitor> monitors);

// The window's current state as a new record. A position the window cannot tell (Wayland)
// stays 0.
Result<Record> read_state(WebviewWindow& window, std::uint32_t flags);

// Takes the window's current states into `record`; size and position only while it is neither
// maximized, minimized nor fullscreen, the size only when it is not empty. "prev_x" and "prev_y"
// stay. The first query that fails ends the update with its error.
Result<void> update_from(Record& record, WebviewWindow& window, std::uint32_t flags);

// The most the reader takes from the file. One window's record is about 200 bytes: a file this
// large is not one this component wrote.
inline constexpr std::size_t kMaxFileBytes = 1 << 20;

// The file's text. It is opened without blocking and read only when the opened file is a regular
// file of at most `limit` bytes, so a FIFO, a device or a directory in its place (or behind a
// symbolic link there) is refused at once.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t limit = kMaxFileBytes);

// Writes `contents` to a new file beside `path` and renames it over `path`, so that a write cut
// short never leaves a truncated file behind; whatever stands at `path` is replaced, a symbolic
// link included, never followed. A directory there stays, and the write fails. The temporary
// files of earlier writes to `path` that were killed before their rename are removed first.
Result<void> replace_file(const std::filesystem::path& path, std::string_view contents);

namespace testing {
// When set, replace_file calls it between writing its temporary file and the rename: a test ends
// the process there to leave the file behind as a killed save does.
inline void (*before_rename)() = nullptr;
}  // namespace testing

// The folder that holds the file, or nullopt when it cannot be resolved.
using FolderResolver = std::function<std::optional<std::filesystem::path>(AppHandle&)>;

class WindowStateComponent final : public Component {
public:
    WindowStateComponent(Options options, FolderResolver folder);

    std::string_view name() const override { return kName; }
    // Loads the file; a missing or bad file gives an empty cache. Never fails.
    Result<void> initialize(AppHandle& app) override;
    // Restores the window, or records its state when there is nothing to restore.
    void on_window_ready(AppHandle& app, WebviewWindow& window) override;
    // Records close requests, moves and resizes in the cache.
    void on_window_event(AppHandle& app, const WindowEvent& event) override;
    // Updates the entries of the windows still open and writes the file.
    void on_exit(AppHandle& app) override;

    Cache cache() const;

private:
    // Held while a restore runs; event handling only tries it, so the moves and resizes that the
    // restore itself causes stay out of the record.
    class RestoringLock {
    public:
        void lock() {
            while (held_.test_and_set(std::memory_order_acquire)) held_.wait(true);
        }
        bool try_lock() { return !held_.test_and_set(std::memory_order_acquire); }
        void unlock() {
            held_.clear(std::memory_order_release);
            held_.notify_one();
        }

    private:
        std::atomic_flag held_;
    };

    // What the events of a window have shown so far.
    struct Seen {
        bool position_maximized;  // the entry's "x" and "y" were taken while the window was maximized
        bool maximized;           // the window was maximized when last seen out of fullscreen
    };

    bool tracked(std::string_view label) const;
    Result<void> restore(AppHandle& app, WebviewWindow& window);
    Result<void> update_entry(Record& record, WebviewWindow& window);
    Result<void> save(AppHandle& app);

    Options options_;
    FolderResolver folder_;
    mutable std::mutex cache_lock_;
    Cache cache_;
    RestoringLock restoring_;
    // The labels whose events are recorded.
    std::map<std::string, Seen, std::less<>> listening_;
};

}  // namespace shell::window_state
