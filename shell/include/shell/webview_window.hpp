#pragma once
// Builds a native window holding one web view.
#include <cstdint>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/error.hpp"
#include "shell/url.hpp"

namespace shell {

struct WebviewUrl {
    enum class Kind { External, App } kind = Kind::External;
    Url url;       // External: a remote address
    std::string path;  // App: a page of the embedded assets
    static WebviewUrl external(Url url) { return {Kind::External, std::move(url), {}}; }
};

class WebviewWindowBuilder {
public:
    WebviewWindowBuilder(AppHandle& app, std::string label, WebviewUrl url);

    WebviewWindowBuilder& title(std::string title);
    // Logical pixels.
    WebviewWindowBuilder& inner_size(double width, double height);
    WebviewWindowBuilder& min_inner_size(double width, double height);
    WebviewWindowBuilder& theme(Theme theme);
    // Runs at the creation of every document of the main frame, before the page's own scripts,
    // in the order added.
    WebviewWindowBuilder& initialization_script(std::string script);

    // Creates the window and its web view, starts loading, attaches the application-wide menu and
    // runs the components' window-ready hooks.
    Result<std::shared_ptr<WebviewWindow>> build();

private:
    AppHandle& app_;
    std::string label_;
    WebviewUrl url_;
    std::string title_;
    double width_ = 800, height_ = 600;
    std::optional<std::pair<double, double>> min_size_;
    std::optional<Theme> theme_;
    std::vector<std::string> scripts_;
};

}  // namespace shell
