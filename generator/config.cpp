// The configuration record and the content security policy.
#include <fmt/format.h>

#include "emit.hpp"

namespace gen {

namespace {

std::string csp_text(const Inputs& in) {
    const auto& directives = in.config.at("app").at("security").at("csp");
    std::string out;
    for (const auto& directive : directives) {
        if (!directive.is_array() || directive.size() < 2) {
            throw BuildError("each policy directive is a name followed by at least one source");
        }
        if (!out.empty()) out += "; ";
        out += directive[0].get<std::string>();
        for (std::size_t i = 1; i < directive.size(); ++i) {
            out += ' ';
            out += expand_site(directive[i].get<std::string>(), in.site);
        }
    }
    return out;
}

}  // namespace

std::string emit_config(const Inputs& in) {
    const auto& c = in.config;
    std::string icons;
    for (const auto& icon : c.at("bundle").at("icon")) icons += "        std::string(" + cpp_string(icon.get<std::string>()) + "),\n";
    return fmt::format(R"(constexpr std::string_view kContentSecurityPolicy = {csp};

shell::Config make_config() {{
    shell::Config c;
    c.product_name = std::string({name});
    c.version = std::string({version});
    c.identifier = std::string({identifier});
    c.app.security.csp = std::string(kContentSecurityPolicy);
    c.app.with_global_api = {global_api};
    c.build.frontend_dist = std::filesystem::path({frontend});
    c.bundle.active = {active};
    c.bundle.icon = {{
{icons}    }};
    return c;
}}
)",
                       fmt::arg("csp", cpp_string(csp_text(in))),
                       fmt::arg("name", cpp_string(c.at("productName").get<std::string>())),
                       fmt::arg("version", cpp_string(c.at("version").get<std::string>())),
                       fmt::arg("identifier", cpp_string(c.at("identifier").get<std::string>())),
                       fmt::arg("global_api", c.at("app").value("withGlobalApi", false) ? "true" : "false"),
                       fmt::arg("frontend", cpp_string(c.at("build").at("frontendDist").get<std::string>())),
                       fmt::arg("active", c.at("bundle").value("active", false) ? "true" : "false"),
                       fmt::arg("icons", icons));
}

std::string emit_site_header(const Inputs& in) {
    std::string out =
        "#pragma once\n// Generated from the hosted site's settings; do not edit.\n#include <string_view>\n\n"
        "namespace site {\n";
    const auto constant = [&](std::string_view name, const std::string& value) {
        out += fmt::format("inline constexpr std::string_view {} = {};\n", name, cpp_string(value));
    };
    constant("kHomeUrl", in.site.at("home_url").get<std::string>());
    constant("kHomeHost", home_host(in.site));
    constant("kSiteDomain", in.site.at("site_domain").get<std::string>());
    constant("kOperatorDomain", in.site.at("operator_domain").get<std::string>());
    constant("kSigninHost", in.site.at("signin_host").get<std::string>());
    constant("kVideoDomain", in.site.at("video_domain").get<std::string>());
    constant("kImageDomain", in.site.at("image_domain").get<std::string>());
    constant("kImageDomain2", in.site.at("image_domain_2").get<std::string>());
    out += "}  // namespace site\n";
    return out;
}

}  // namespace gen
