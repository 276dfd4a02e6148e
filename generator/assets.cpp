// The embedded assets (every file of the frontend folder, Brotli-compressed, in a perfect-hash
// table), their CSP hash lists, and the default window icon from the first image of the .ico file.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <vector>

#include <brotli/encode.h>
#include <fmt/format.h>
#include <png.h>
#include <strings.h>

#include "emit.hpp"
#include "shell/assets.hpp"
#include "shell/phf.hpp"

namespace gen {

namespace {

// One frontend file: key is its path under the frontend folder in forward-slash form with a
// leading "/", such as "/css/site.css", and stored is its Brotli-compressed content, taken after
// nonce insertion for pages.
struct Asset {
    std::string key;
    std::vector<std::uint8_t> stored;
};

// The suffix test is case-sensitive, so "/INDEX.HTML" is not treated as a page and gets neither
// nonces nor a page hash entry.
bool is_page(const std::string& key) { return key.ends_with(".html") || key.ends_with(".htm"); }

// Whether a start tag's text names the attribute (compared without regard to case).
bool has_attribute(const std::string& tag, std::string_view name) {
    // Each match must start right after whitespace, so the tag name at the start and names like
    // "data-nonce" never count. The character after the name must be the end, '=', '/' or
    // whitespace, so "noncex" is rejected. For "<style nonce=\"a\"" the match is at index 7.
    for (std::size_t at = 1; at + name.size() <= tag.size(); ++at) {
        if (!std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
        if (strncasecmp(tag.c_str() + at, name.data(), name.size()) != 0) continue;
        const std::size_t end = at + name.size();
        if (end == tag.size() || tag[end] == '=' || tag[end] == '/' || std::isspace(static_cast<unsigned char>(tag[end]))) {
            return true;
        }
    }
    return false;
}

// Gives every <style> start tag without a nonce the placeholder that the shell replaces when it
// serves the page.
std::string add_style_nonces(const std::string& html) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t at = pos;
        // Finds the next "<style" in any letter case, followed by a delimiter or the end, so
        // "<styles" is skipped; the loop bound keeps the five compared characters inside the
        // string.
        for (; at + 6 <= html.size(); ++at) {
            if (html[at] == '<' && strncasecmp(html.c_str() + at + 1, "style", 5) == 0 &&
                (at + 6 == html.size() || std::strchr(" \t\r\n/>", html[at + 6]) != nullptr)) {
                break;
            }
        }
        // No tag remains; the rest of the page is appended after the loop.
        if (at + 6 > html.size()) break;
        // The tag text runs from '<' up to but not including '>', or to the end of the page when
        // no '>' follows.
        const auto tag_end = html.find('>', at);
        const std::string tag = html.substr(at, tag_end == std::string::npos ? std::string::npos : tag_end - at);
        // Copies up to and including "<style", so the attribute lands right after the tag name:
        // "<style>" becomes "<style nonce=\"…\">".
        out += html.substr(pos, at + 6 - pos);
        if (!has_attribute(tag, "nonce")) {
            out += fmt::format(" nonce=\"{}\"", shell::kStyleNoncePlaceholder);
        }
        // Resumes just after the tag name, so the rest of the tag is copied unchanged on the next
        // round or by the final append.
        pos = at + 6;
    }
    out += html.substr(pos);
    return out;
}

std::vector<std::uint8_t> compress(const std::string& data, const std::string& key) {
    // The buffer starts at Brotli's worst-case bound for this input and is cut to the real size
    // once encoding succeeds.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data())) {
        throw BuildError(fmt::format("cannot compress {}", key));
    }
    out.resize(size);
    // The run-time decoder must give the content back exactly.
    const auto back = shell::brotli_decompress(out);
    // A missing result or any byte difference stops the build rather than embedding data the shell
    // could not restore.
    if (!back || std::string(back->begin(), back->end()) != data) {
        throw BuildError(fmt::format("the compressed form of {} does not decode", key));
    }
    return out;
}

std::vector<Asset> read_assets(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        throw BuildError(fmt::format("the frontend folder {} does not exist", folder.string()));
    }
    std::vector<Asset> assets;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        // Not "/" + ...: on a one-character literal before a std::string, GCC 12 at -O3 warns of
        // a memcpy of over 2^63 bytes that may overlap (-Wrestrict), a size no path here can reach.
        const std::string key = fmt::format("/{}", std::filesystem::relative(item.path(), folder).generic_string());
        std::string content = read_file(item.path());
        if (is_page(key)) content = add_style_nonces(content);
        assets.push_back({key, compress(content, key)});
    }
    // Sorting by key makes the kAsset numbering in the output the same whatever order the
    // directory walk yields; emit_assets relies on these indices.
    std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });
    return assets;
}

shell::phf::Layout layout_for(const std::vector<std::string>& keys) {
    auto layout = shell::phf::generate(keys);
    if (!layout) throw BuildError(fmt::format("asset table: {}", layout.error()));
    return std::move(*layout);
}

std::string disps_source(const std::string& name, const shell::phf::Layout& layout) {
    // With no displacements the name becomes an empty span, since C++ allows no zero-length array.
    if (layout.disps.empty()) return fmt::format("constexpr std::span<const shell::phf::Displacement> {};\n", name);
    std::string out = fmt::format("constexpr shell::phf::Displacement {}[] = {{", name);
    for (const auto& d : layout.disps) out += fmt::format("{{{}u, {}u}}, ", d.d1, d.d2);
    return out + "};\n";
}

// Reads `bytes` bytes at `at` as a little-endian unsigned value; the caller must keep at + bytes
// within the string.
std::uint32_t read_le(const std::string& data, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(data[at + i])} << (8 * i);
    return v;
}

struct Icon {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The first image of a .ico file, which must be a PNG image, decoded to RGBA.
Icon first_ico_image(const std::filesystem::path& path) {
    const std::string ico = read_file(path);
    const auto bad = [&](std::string_view why) { return BuildError(fmt::format("{}: {}", path.string(), why)); };
    // The 6-byte header must have reserved 0, type 1 and a non-zero image count, and the file must
    // hold at least the first 16-byte directory entry.
    if (ico.size() < 6 + 16 || read_le(ico, 0, 2) != 0 || read_le(ico, 2, 2) != 1 || read_le(ico, 4, 2) == 0) {
        throw bad("not an icon file");
    }
    // A width or height byte of 0 in the directory entry stands for 256.
    const std::uint32_t width = ico[6] == 0 ? 256 : static_cast<std::uint8_t>(ico[6]);
    const std::uint32_t height = ico[7] == 0 ? 256 : static_cast<std::uint8_t>(ico[7]);
    const std::uint32_t size = read_le(ico, 6 + 8, 4);
    const std::uint32_t offset = read_le(ico, 6 + 12, 4);
    // Comparing size against ico.size() - offset avoids the overflow that offset + size could hit
    // on a large 32-bit value.
    if (offset > ico.size() || size > ico.size() - offset) throw bad("the first image lies outside the file");
    if (size < 8 || std::memcmp(ico.data() + offset, "\x89PNG\r\n\x1a\n", 8) != 0) {
        throw bad("the first image is not a PNG image");
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, ico.data() + offset, size)) {
        throw bad(fmt::format("the first image does not decode: {}", image.message));
    }
    // Asking for RGBA makes PNG_IMAGE_SIZE give width × height × 4 bytes, e.g. 4096 for 32×32,
    // matching the zero (packed) row stride passed below.
    image.format = PNG_FORMAT_RGBA;
    Icon icon{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        throw bad(fmt::format("the first image does not decode: {}", image.message));
    }
    // The decoded size must match the directory entry, so a 48×48 PNG under an entry saying 32×32
    // stops the build.
    if (icon.width != width || icon.height != height) {
        throw bad(fmt::format("the first image is {}x{}, its entry says {}x{}", icon.width, icon.height, width, height));
    }
    return icon;
}

std::string icon_source(const Inputs& in) {
    std::optional<std::filesystem::path> ico;
    // Only the first ".ico" entry of bundle.icon is used, resolved against the project folder;
    // other formats in the list are ignored.
    for (const auto& item : in.config.at("bundle").at("icon")) {
        const auto name = item.get<std::string>();
        if (name.ends_with(".ico")) {
            ico = in.project / name;
            break;
        }
    }
    // Without an .ico entry the generated function returns no icon.
    if (!ico) return "std::optional<shell::Image> default_window_icon() { return std::nullopt; }\n";
    const Icon icon = first_ico_image(*ico);
    return fmt::format(R"(const std::uint8_t kWindowIcon[] = {bytes};
std::optional<shell::Image> default_window_icon() {{
    return shell::Image{{.rgba = kWindowIcon, .width = {w}u, .height = {h}u}};
}}
)",
                       fmt::arg("bytes", cpp_bytes(icon.rgba)), fmt::arg("w", icon.width), fmt::arg("h", icon.height));
}

}  // namespace

std::string emit_assets(const Inputs& in) {
    const auto frontend = in.project / in.config.at("build").at("frontendDist").get<std::string>();
    const std::vector<Asset> assets = read_assets(frontend);

    // Pages get their own perfect-hash table beside the one that holds every asset.
    std::vector<std::string> keys, pages;
    for (const auto& a : assets) {
        keys.push_back(a.key);
        if (is_page(a.key)) pages.push_back(a.key);
    }
    const auto asset_layout = layout_for(keys);
    const auto page_layout = layout_for(pages);

    std::string out;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out += fmt::format("const std::uint8_t kAsset{}[] = {};\n", i, cpp_bytes(assets[i].stored));
    }
    out += disps_source("kAssetDisps", asset_layout);
    out += disps_source("kPageHashDisps", page_layout);
    // An empty folder yields an empty span for the same zero-length-array reason as disps_source.
    if (assets.empty()) {
        out += "constexpr std::span<const shell::phf::Entry<shell::AssetBytes>> kAssetEntries;\n";
    } else {
        out += "const shell::phf::Entry<shell::AssetBytes> kAssetEntries[] = {\n";
        // Entries follow the layout's slot order, while each still names the kAsset array of its
        // sorted index i, so a hash lookup lands on the matching key and bytes.
        for (std::size_t i : asset_layout.order) out += fmt::format("    {{{}, kAsset{}}},\n", cpp_string(assets[i].key), i);
        out += "};\n";
    }
    // The build computes no hash sources: the pages' inline styles carry nonces instead.
    if (pages.empty()) {
        out += "constexpr std::span<const shell::phf::Entry<shell::HashList>> kPageHashEntries;\n";
    } else {
        out += "const shell::phf::Entry<shell::HashList> kPageHashEntries[] = {\n";
        // In fmt "{{}}" prints "{}", so each page entry gets an empty hash list.
        for (std::size_t i : page_layout.order) out += fmt::format("    {{{}, {{}}}},\n", cpp_string(pages[i]));
        out += "};\n";
    }
    out += "constexpr shell::HashList kGlobalHashes;\n";
    // Each table's hash key is written as a hexadecimal unsigned long long literal, paired with
    // that table's displacements and entries.
    out += fmt::format(R"(std::unique_ptr<shell::AssetProvider> make_asset_provider() {{
    return std::make_unique<shell::EmbeddedAssets>(
        shell::phf::Map<shell::AssetBytes>{{{asset_key:#x}ull, kAssetDisps, kAssetEntries}}, kGlobalHashes,
        shell::phf::Map<shell::HashList>{{{page_key:#x}ull, kPageHashDisps, kPageHashEntries}});
}}
)",
                       fmt::arg("asset_key", asset_layout.key), fmt::arg("page_key", page_layout.key));
    out += icon_source(in);
    return out;
}

}  // namespace gen
