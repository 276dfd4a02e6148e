// The window-state component's rules and its file handling; the shell supplies the folder.
#include "shell/window_state.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "shell/log.hpp"

namespace shell::window_state {

namespace {

constexpr std::string_view kTarget = "shell::window_state";

#define TRY(expr)                                        \
    if (auto _r = (expr); !_r) {                         \
        return std::unexpected(std::move(_r).error());   \
    }

// Reads one of the window's states into `field` when `flag` is selected; a failing query is the
// caller's error.
Result<void> read_flag(WebviewWindow& window, std::uint32_t flags, std::uint32_t flag,
                       Result<bool> (WebviewWindow::*query)(), bool& field) {
    if (!(flags & flag)) return {};
    auto on = (window.*query)();
    TRY(on);
    field = *on;
    return {};
}

std::string errno_text(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Whether `name` is one of the temporary files that replace_file makes for the file `target`: the
// target's name, a dot and the six letters or digits that mkostemp puts in place of its XXXXXX.
bool is_temporary_of(std::string_view name, std::string_view target) {
    if (name.size() != target.size() + 7 || !name.starts_with(target) || name[target.size()] != '.') return false;
    for (const char c : name.substr(target.size() + 1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// Removes the regular files in `folder` that are temporary files of `target`. The caller holds
// the folder's lock, which every write holds from its temporary file's creation to the rename, so
// each of them was left by a write that was killed.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view target) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temporary_of(entry->d_name, target)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
                log::debug(kTarget, "removed {}, left by a save that did not finish", (folder / entry->d_name).string());
            }
        }
    }
    ::closedir(dir);
}

}  // namespace

bool touches(const Monitor& monitor, PhysicalPosition position, PhysicalSize size) {
    const std::int64_t left = monitor.position.x, top = monitor.position.y;
    const std::int64_t right = left + monitor.size.width, bottom = top + monitor.size.height;
    const auto inside = [&](std::int64_t x, std::int64_t y) {
        return x >= left && x < right && y >= top && y < bottom;
    };
    const std::int64_t x = position.x, y = position.y;
    const std::int64_t x2 = x + size.width, y2 = y + size.height;
    return inside(x, y) || inside(x2, y) || inside(x, y2) || inside(x2, y2);
}

Result<void> apply(WebviewWindow& window, const Record& record, std::uint32_t flags,
                   std::span<const Monitor> monitors) {
    if (flags & kDecorations) TRY(window.set_decorations(record.decorated));
    if (flags & kPosition) {
        const PhysicalPosition at{record.x, record.y};
        const PhysicalSize size{record.width, record.height};
        bool on_a_monitor = false;
        for (const auto& monitor : monitors) on_a_monitor = on_a_monitor || touches(monitor, at, size);
        if (on_a_monitor) {
            const PhysicalPosition target =
                record.maximized ? PhysicalPosition{record.prev_x, record.prev_y} : at;
            if (auto placed = window.set_outer_position(target); !placed) {
                log::debug(kTarget, "the window {} keeps the system's place: {}", window.label(), placed.error());
            }
        }
    }
    if (flags & kSize) TRY(window.set_inner_size({record.width, record.height}));
    if ((flags & kMaximized) && record.maximized) TRY(window.maximize());
    if (flags & kFullscreen) TRY(window.set_fullscreen(record.fullscreen));
    if ((flags & kVisible) && record.visible) {
        TRY(window.show());
        TRY(window.set_focus());
    }
    return {};
}

Result<Record> read_state(WebviewWindow& window, std::uint32_t flags) {
    Record record;
    if (flags & kSize) {
        auto size = window.inner_size();
        TRY(size);
        record.width = size->width;
        record.height = size->height;
    }
    if (flags & kPosition) {
        if (auto position = window.outer_position()) {
            record.x = position->x;
            record.y = position->y;
        }
    }
    TRY(read_flag(window, flags, kMaximized, &WebviewWindow::is_maximized, record.maximized));
    TRY(read_flag(window, flags, kVisible, &WebviewWindow::is_visible, record.visible));
    TRY(read_flag(window, flags, kDecorations, &WebviewWindow::is_decorated, record.decorated));
    TRY(read_flag(window, flags, kFullscreen, &WebviewWindow::is_fullscreen, record.fullscreen));
    return record;
}

Result<void> update_from(Record& record, WebviewWindow& window, std::uint32_t flags) {
    auto maximized = window.is_maximized();
    TRY(maximized);
    auto minimized = window.is_minimized();
    TRY(minimized);
    auto fullscreen = window.is_fullscreen();
    TRY(fullscreen);
    if (flags & kMaximized) record.maximized = *maximized;
    if (flags & kFullscreen) record.fullscreen = *fullscreen;
    TRY(read_flag(window, flags, kDecorations, &WebviewWindow::is_decorated, record.decorated));
    TRY(read_flag(window, flags, kVisible, &WebviewWindow::is_visible, record.visible));
    // A fullscreen window covers the screen: the record keeps the size and place it comes back to.
    if (!*maximized && !*minimized && !*fullscreen) {
        if (flags & kSize) {
            auto size = window.inner_size();
            TRY(size);
            if (size->width > 0 && size->height > 0) {
                record.width = size->width;
                record.height = size->height;
            }
        }
        if (flags & kPosition) {
            auto position = window.outer_position();
            TRY(position);
            record.x = position->x;
            record.y = position->y;
        }
    }
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer; O_NOCTTY keeps a terminal from
    // becoming the process's own.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return fail(errno_text("cannot open " + path.string()));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(errno_text("cannot read " + path.string()));
    if (!S_ISREG(st.st_mode)) return fail("{} is not a regular file", path.string());
    const auto too_large = [&] { return fail("{} is larger than {} bytes", path.string(), limit); };
    if (static_cast<std::uintmax_t>(st.st_size) > limit) return too_large();
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    // The size can change while the file is read: the limit holds for what is read.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text("cannot read " + path.string()));
        }
        if (n == 0) return text;
        if (text.size() + static_cast<std::size_t>(n) > limit) return too_large();
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view contents) {
    // Saves of several processes take turns on the folder's lock, so that none removes a temporary
    // file that another is still writing. Where the folder cannot be locked nothing is removed.
    const Descriptor dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        int locked;
        while ((locked = ::flock(dir.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked == 0) remove_stale_temporaries(path.parent_path(), path.filename().string());
    }
    std::string temp = path.string() + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno_text("cannot create a file beside " + path.string()));
    const auto give_up = [&](std::string_view what) {
        auto error = fail(errno_text(what));
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    };
    for (std::size_t done = 0; done < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up("cannot write " + temp);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the name points at it, or a crash could leave an empty file.
    if (::fsync(fd) != 0) return give_up("cannot sync " + temp);
    if (::close(fd) != 0) {
        auto error = fail(errno_text("cannot close " + temp));
        ::unlink(temp.c_str());
        return error;
    }
    if (testing::before_rename != nullptr) testing::before_rename();
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        auto error = fail(errno_text("cannot replace " + path.string()));
        ::unlink(temp.c_str());
        return error;
    }
    // Makes the rename itself durable; a failure here leaves a complete file either way.
    if (dir.get() >= 0) (void)::fsync(dir.get());
    return {};
}

WindowStateComponent::WindowStateComponent(Options options, FolderResolver folder)
    : options_(std::move(options)), folder_(std::move(folder)) {}

Result<void> WindowStateComponent::initialize(AppHandle& app) {
    std::optional<Cache> loaded;
    if (auto folder = folder_(app)) {
        const auto path = *folder / options_.filename;
        // A first start has nothing to read; whatever else stands there and is no state file is
        // ignored.
        std::error_code ignored;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
            if (auto text = read_file(path)) {
                loaded = parse(*text);
                if (!loaded) log::debug(kTarget, "ignoring {}: not a window-state file", path.string());
            } else {
                log::debug(kTarget, "ignoring {}: {}", path.string(), text.error());
            }
        }
    }
    std::lock_guard lock(cache_lock_);
    cache_ = loaded ? std::move(*loaded) : Cache{};
    return {};
}

bool WindowStateComponent::tracked(std::string_view label) const {
    for (const auto& denied : options_.denylist) {
        if (denied == label) return false;
    }
    return true;
}

void WindowStateComponent::on_window_ready(AppHandle& app, WebviewWindow& window) {
    const std::string& label = window.label();
    if (!tracked(label)) return;
    if (auto restored = restore(app, window); !restored) {
        log::debug(kTarget, "restoring the window {} stopped: {}", label, restored.error());
    }
    std::lock_guard lock(cache_lock_);
    const bool maximized = cache_.try_emplace(label).first->second.maximized;
    listening_.insert_or_assign(label, Seen{maximized, maximized});
}

Result<void> WindowStateComponent::restore(AppHandle& app, WebviewWindow& window) {
    std::lock_guard restoring(restoring_);
    std::lock_guard lock(cache_lock_);
    const std::string& label = window.label();
    if (auto it = cache_.find(label); it != cache_.end() && !is_default(it->second)) {
        // Without the monitor list nothing says the place is on screen: the system's place stays.
        auto monitors = app.monitors();
        const std::vector<Monitor> none;
        return apply(window, it->second, options_.flags, monitors ? *monitors : none);
    }
    auto current = read_state(window, options_.flags);
    TRY(current);
    cache_.insert_or_assign(label, *current);
    TRY(window.show());
    return window.set_focus();
}

void WindowStateComponent::on_window_event(AppHandle& app, const WindowEvent& event) {
    const auto listened = listening_.find(event.label);
    if (listened == listening_.end()) return;
    const auto window = app.get_webview_window(event.label);
    // A state that cannot be read counts as not maximized, not minimized and not fullscreen.
    const auto state = [&](Result<bool> (WebviewWindow::*query)()) {
        return window && ((*window).*query)().value_or(false);
    };
    switch (event.kind) {
        case WindowEvent::Kind::CloseRequested: {
            if (!window) return;
            std::lock_guard lock(cache_lock_);
            auto& record = cache_[event.label];
            if (auto updated = update_entry(record, *window); !updated) {
                log::debug(kTarget, "recording the window {} stopped: {}", event.label, updated.error());
            }
            return;
        }
        case WindowEvent::Kind::Moved:
        case WindowEvent::Kind::Resized: {
            std::unique_lock restoring(restoring_, std::try_to_lock);
            if (!restoring.owns_lock()) return;
            const bool fullscreen = state(&WebviewWindow::is_fullscreen);
            const bool maximized = state(&WebviewWindow::is_maximized);
            if (!fullscreen) listened->second.maximized = maximized;
            // A fullscreen window's size and place are the screen's: the record keeps the ones it
            // comes back to.
            if (fullscreen || state(&WebviewWindow::is_minimized)) return;
            std::lock_guard lock(cache_lock_);
            auto& record = cache_[event.label];
            if (event.kind == WindowEvent::Kind::Moved) {
                if (!(options_.flags & kPosition)) return;
                // "prev_x" and "prev_y" keep the normal place while a maximized window is reported
                // at more than one place (the window manager settling it, a move to another monitor).
                if (!(maximized && listened->second.position_maximized)) {
                    record.prev_x = record.x;
                    record.prev_y = record.y;
                }
                record.x = event.position.x;
                record.y = event.position.y;
                listened->second.position_maximized = maximized;
            } else if ((options_.flags & kSize) && !maximized) {
                record.width = event.size.width;
                record.height = event.size.height;
            }
            return;
        }
        case WindowEvent::Kind::Destroyed:
            return;
    }
}

// A window manager may stop reporting a fullscreen window as maximized until it leaves fullscreen
// (openbox does): such a window counts as maximized when it was maximized as it entered fullscreen.
Result<void> WindowStateComponent::update_entry(Record& record, WebviewWindow& window) {
    TRY(update_from(record, window, options_.flags));
    if (!(options_.flags & kMaximized) || record.maximized) return {};
    const auto listened = listening_.find(window.label());
    if (listened != listening_.end() && listened->second.maximized && window.is_fullscreen().value_or(false)) {
        record.maximized = true;
    }
    return {};
}

void WindowStateComponent::on_exit(AppHandle& app) {
    if (auto saved = save(app); !saved) log::debug(kTarget, "the window state was not saved: {}", saved.error());
}

Result<void> WindowStateComponent::save(AppHandle& app) {
    const auto folder = folder_(app);
    if (!folder) return fail("no folder for the window state");
    std::string text;
    {
        std::lock_guard lock(cache_lock_);
        for (auto& [label, record] : cache_) {
            // The main window is gone when its close ended the program: its entry keeps what the
            // close request recorded.
            if (!tracked(label)) continue;
            if (auto window = app.get_webview_window(label)) (void)update_entry(record, *window);
        }
        text = serialize(cache_);
    }
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) return fail("cannot create {}: {}", folder->string(), error.message());
    return replace_file(*folder / options_.filename, text);
}

Cache WindowStateComponent::cache() const {
    std::lock_guard lock(cache_lock_);
    return cache_;
}

#undef TRY

}  // namespace shell::window_state
