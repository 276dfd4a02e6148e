// The permission catalogue, from the shell components' permission lists, and the allowed- and
// denied-commands tables, from the capability files resolved against that catalogue.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "emit.hpp"
#include "shell/acl.hpp"

namespace gen {

namespace {

// One permission file as read: key comes from its "manifest" field, not from the file name, and
// manifest holds the allow and deny permissions generated from its commands.
struct ManifestFile {
    std::string key;
    std::vector<std::string> commands;  // in name order
    std::vector<std::string> defaults;  // default set members, in stored order
    shell::acl::Manifest manifest;
};

// One capability file; permissions holds "manifest:identifier" references that the Resolver turns
// into grants.
struct Capability {
    std::string identifier;
    bool local = false;
    std::vector<std::string> windows, webviews, remote;  // remote: site settings expanded
    std::vector<std::string> permissions;
};

// Command key -> the capability of each grant, in grant order.
using Grants = std::map<std::string, std::vector<std::size_t>>;

// An absent field yields an empty list; a field that is not an array, or that holds a non-string
// element, stops the build with the file and field named.
std::vector<std::string> strings(const nlohmann::json& doc, const char* field, const std::string& where) {
    if (!doc.contains(field)) return {};
    const auto& list = doc.at(field);
    if (!list.is_array()) throw BuildError(fmt::format("{}: '{}' is not a list", where, field));
    std::vector<std::string> out;
    for (const auto& item : list) {
        if (!item.is_string()) throw BuildError(fmt::format("{}: '{}' holds something other than text", where, field));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// A lowercase letter first, then lowercase letters, digits or underscores: "set_fullscreen"
// passes, while "Set", "2x" and "" fail.
bool is_command_name(const std::string& name) {
    if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z')) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Only regular .json files directly inside dir are collected; sorting makes the order, and with it
// each capability's index, the same on every build.
std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Wraps a JSON syntax or type error into a BuildError that names the file.
nlohmann::json parse_json(const std::filesystem::path& path) {
    try {
        return nlohmann::json::parse(read_file(path));
    } catch (const nlohmann::json::exception& e) {
        throw BuildError(fmt::format("{}: {}", path.string(), e.what()));
    }
}

// "manifest:identifier" split at the last colon.
std::pair<std::string, std::string> split_reference(const std::string& reference) {
    // Splits at the last colon, so "plugin:window:default" gives the manifest "plugin:window" and
    // the identifier "default"; ":x", "x:" and a text with no colon are refused.
    const auto colon = reference.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == reference.size()) {
        throw BuildError(fmt::format("'{}' does not name a manifest and a permission", reference));
    }
    return {reference.substr(0, colon), reference.substr(colon + 1)};
}

// Maps each manifest key to its file; the map keeps keys sorted, which fixes the order of the
// catalogue rows emitted later.
std::map<std::string, ManifestFile> load_catalogue(const std::filesystem::path& dir) {
    std::map<std::string, ManifestFile> out;
    for (const auto& path : json_files(dir)) {
        const auto doc = parse_json(path);
        const std::string where = path.filename().string();
        if (!doc.is_object() || !doc.contains("manifest") || !doc.at("manifest").is_string()) {
            throw BuildError(fmt::format("{}: no manifest key", where));
        }
        ManifestFile file;
        file.key = doc.at("manifest").get<std::string>();
        file.commands = strings(doc, "commands", where);
        file.defaults = strings(doc, "default", where);
        // After sorting, a duplicate can only sit next to its twin, so comparing with the previous
        // entry finds every repeat.
        std::sort(file.commands.begin(), file.commands.end());
        for (std::size_t i = 0; i < file.commands.size(); ++i) {
            if (!is_command_name(file.commands[i])) {
                throw BuildError(fmt::format("{}: '{}' is not a command name", where, file.commands[i]));
            }
            if (i > 0 && file.commands[i] == file.commands[i - 1]) {
                throw BuildError(fmt::format("{}: the command {} is listed twice", where, file.commands[i]));
            }
        }
        // Every allow permission is built before any deny permission: two commands give four
        // entries in all.
        for (bool allow : {true, false}) {
            for (const auto& command : file.commands) {
                shell::acl::Permission p;
                p.identifier = shell::acl::permission_identifier(allow, command);
                (allow ? p.allow : p.deny).push_back(command);
                file.manifest.permissions.emplace(p.identifier, std::move(p));
            }
        }
        // The default set keeps its members in stored order, unsorted.
        file.manifest.default_set = shell::acl::PermissionSet{"default", "", file.defaults};
        // emplace refuses a key that an earlier file already defined; the message reads the key
        // from doc because file may already have been moved from.
        if (!out.emplace(file.key, std::move(file)).second) {
            throw BuildError(fmt::format("{}: the manifest {} is defined twice", where, doc.at("manifest").get<std::string>()));
        }
    }
    // Every default set member names a permission of its manifest or a set of another one.
    for (const auto& [key, file] : out) {
        // Runs only after every file is loaded, so a member may name a manifest defined in a later
        // file.
        for (const auto& member : file.defaults) {
            // A member without a colon must name one of this manifest's own permissions.
            if (member.find(':') == std::string::npos) {
                if (!file.manifest.permissions.contains(member)) {
                    throw BuildError(fmt::format("manifest {}: the default set names the unknown permission {}", key, member));
                }
                continue;
            }
            const auto [other, set] = split_reference(member);
            const auto it = out.find(other);
            // With a colon, the other manifest must exist, and the set must be "default" or appear
            // in that manifest's permission_sets.
            if (it == out.end() || (set != "default" && !it->second.manifest.permission_sets.contains(set))) {
                throw BuildError(fmt::format("manifest {}: the default set names the unknown set {}", key, member));
            }
        }
    }
    return out;
}

// Capabilities are kept in file-name order; their index in the returned list is the number written
// into the grant tables.
std::vector<Capability> load_capabilities(const std::filesystem::path& dir, const nlohmann::json& site) {
    std::vector<Capability> out;
    // A missing capabilities directory gives no capabilities, which makes every grant table empty.
    if (!std::filesystem::is_directory(dir)) return out;
    for (const auto& path : json_files(dir)) {
        const auto doc = parse_json(path);
        const std::string where = path.filename().string();
        if (!doc.is_object()) throw BuildError(fmt::format("{}: not an object", where));
        Capability cap;
        // The identifier defaults to the file's stem, and local defaults to true when the field is
        // absent.
        cap.identifier = doc.value("identifier", path.stem().string());
        cap.local = doc.value("local", true);
        cap.windows = strings(doc, "windows", where);
        cap.webviews = strings(doc, "webviews", where);
        // Each remote pattern has the site settings filled in first and is then compiled in that
        // expanded form.
        for (const auto& pattern : strings(doc, "remote", where)) {
            cap.remote.push_back(expand_site(pattern, site));
            // The same compile as at run time: a bad pattern stops the build here already.
            if (auto ok = shell::acl::UrlPattern::compile(cap.remote.back()); !ok) {
                throw BuildError(fmt::format("{}: {}", where, ok.error()));
            }
        }
        for (const auto& glob : cap.windows) {
            if (auto ok = shell::acl::Glob::compile(glob); !ok) throw BuildError(fmt::format("{}: {}", where, ok.error()));
        }
        for (const auto& glob : cap.webviews) {
            if (auto ok = shell::acl::Glob::compile(glob); !ok) throw BuildError(fmt::format("{}: {}", where, ok.error()));
        }
        cap.permissions = strings(doc, "permissions", where);
        // A capability must name at least one window or web view.
        if (cap.windows.empty() && cap.webviews.empty()) {
            throw BuildError(fmt::format("{}: the capability names no window and no web view", where));
        }
        out.push_back(std::move(cap));
    }
    return out;
}

// Writes grants into the two maps the caller owns; stack_ holds the chain of sets currently being
// expanded.
class Resolver {
public:
    Resolver(const std::map<std::string, ManifestFile>& catalogue, Grants& allowed, Grants& denied)
        : catalogue_(catalogue), allowed_(allowed), denied_(denied) {}

    // One grant for every command that the permission reaches, directly or through sets.
    void reach(const std::string& manifest, const std::string& id, std::size_t capability) {
        const auto it = catalogue_.find(manifest);
        if (it == catalogue_.end()) throw BuildError(fmt::format("unknown manifest {} (in {}:{})", manifest, manifest, id));
        const auto& m = it->second.manifest;
        const shell::acl::PermissionSet* set = nullptr;
        // "default" picks the default set, but a named set with the same identifier takes
        // precedence over it.
        if (id == "default" && m.default_set) set = &*m.default_set;
        if (const auto s = m.permission_sets.find(id); s != m.permission_sets.end()) set = &s->second;
        if (set != nullptr) {
            const std::string name = manifest + ":" + id;
            // Catches a cycle: if a:s1 holds a:s2 and a:s2 holds a:s1, the stack is [a:s1, a:s2]
            // when a:s1 comes up again, so the build stops; a set reached twice through separate
            // branches passes, because it is popped in between.
            if (std::find(stack_.begin(), stack_.end(), name) != stack_.end()) {
                throw BuildError(fmt::format("the permission set {} contains itself", name));
            }
            stack_.push_back(name);
            for (const auto& member : set->permissions) {
                if (member.find(':') == std::string::npos) {
                    // A member without a colon is looked up in the same manifest as the set that
                    // holds it.
                    reach(manifest, member, capability);
                } else {
                    const auto [other, sub] = split_reference(member);
                    reach(other, sub, capability);
                }
            }
            stack_.pop_back();
            return;
        }
        // A leaf permission adds the capability index to each of its command keys; nothing is
        // deduplicated, so two routes to one command give two grants.
        const auto p = m.permissions.find(id);
        if (p == m.permissions.end()) throw BuildError(fmt::format("unknown permission {}:{}", manifest, id));
        for (const auto& command : p->second.allow) allowed_[shell::acl::command_key(manifest, command)].push_back(capability);
        for (const auto& command : p->second.deny) denied_[shell::acl::command_key(manifest, command)].push_back(capability);
    }

private:
    const std::map<std::string, ManifestFile>& catalogue_;
    Grants& allowed_;
    Grants& denied_;
    std::vector<std::string> stack_;
};

// One quoted element per line, each followed by a comma.
std::string string_list(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += fmt::format("    {},\n", cpp_string(item));
    return out;
}

// A constant array of string views, or an empty span when there is nothing to hold.
std::string view_array(const std::string& name, const std::vector<std::string>& items) {
    // A zero-length array is not valid C++, so an empty list becomes an empty span instead.
    if (items.empty()) return fmt::format("constexpr std::span<const std::string_view> {}{{}};\n", name);
    return fmt::format("constexpr std::string_view {}[] = {{\n{}}};\n", name, string_list(items));
}

// Flattens the map into rows and one grant array: {"a": [0, 2], "b": [1]} gives rows {"a", 0, 2}
// and {"b", 2, 1}, and the grants 0,2,1.
std::string table_rows(const std::string& name, const Grants& grants) {
    if (grants.empty()) {
        return fmt::format("constexpr std::span<const CommandRow> {}{{}};\nconstexpr std::span<const std::uint16_t> {}Grants{{}};\n",
                           name, name);
    }
    std::string rows, caps;
    std::size_t first = 0;
    for (const auto& [key, list] : grants) {
        rows += fmt::format("    {{{}, {}, {}}},\n", cpp_string(key), first, list.size());
        for (const auto c : list) caps += fmt::format("{},", c);
        first += list.size();
    }
    return fmt::format("constexpr CommandRow {}[] = {{\n{}}};\nconstexpr std::uint16_t {}Grants[] = {{{}}};\n", name,
                       rows, name, caps);
}

}  // namespace

// Loads the catalogue, resolves every capability's references into the two grant maps, then writes
// the C++ source that rebuilds these tables at run time.
std::string emit_acl(const Inputs& in) {
    const auto catalogue = load_catalogue(in.permissions);
    const auto capabilities = load_capabilities(in.project / "capabilities", in.site);
    Grants allowed, denied;
    Resolver resolver(catalogue, allowed, denied);
    // c is the capability's index in sorted file order, the same index used for the kCapability
    // arrays emitted below.
    for (std::size_t c = 0; c < capabilities.size(); ++c) {
        for (const auto& reference : capabilities[c].permissions) {
            // Every reference in a capability must have a colon; split_reference stops the build
            // otherwise.
            const auto [manifest, id] = split_reference(reference);
            resolver.reach(manifest, id, c);
        }
    }

    // Flattens all manifests into shared arrays with per-row offsets: a manifest a with 3 commands
    // and 1 default member, followed by b with 2 commands, gives rows {a, 0, 3, 0, 1} and {b, 3,
    // 2, 1, …}.
    std::vector<std::string> commands, members;
    std::string manifests;
    for (const auto& [key, file] : catalogue) {
        manifests += fmt::format("    {{{}, {}, {}, {}, {}}},\n", cpp_string(key), commands.size(), file.commands.size(),
                                 members.size(), file.defaults.size());
        commands.insert(commands.end(), file.commands.begin(), file.commands.end());
        members.insert(members.end(), file.defaults.begin(), file.defaults.end());
    }

    // The emitted header comment and the row type for the flattened catalogue.
    std::string out = R"(// The permission catalogue: per manifest, its commands (each an allow- and a deny- permission)
// and its default set's members in stored order.
struct ManifestRow {
    std::string_view key;
    std::size_t first_command, commands, first_member, members;
};
)";
    out += view_array("kCommandNames", commands);
    out += view_array("kDefaultMembers", members);
    out += fmt::format("constexpr ManifestRow kManifests[] = {{\n{}}};\n", manifests);
    // The emitted make_catalogue rebuilds the same allow-then-deny permissions and default sets
    // that load_catalogue built here.
    out += R"(
std::map<std::string, shell::acl::Manifest> make_catalogue() {
    std::map<std::string, shell::acl::Manifest> catalogue;
    for (const auto& row : kManifests) {
        shell::acl::Manifest manifest;
        const auto names = std::span(kCommandNames).subspan(row.first_command, row.commands);
        for (bool allow : {true, false}) {
            for (const auto name : names) {
                shell::acl::Permission p;
                p.identifier = shell::acl::permission_identifier(allow, name);
                (allow ? p.allow : p.deny).emplace_back(name);
                std::string id = p.identifier;
                manifest.permissions.insert_or_assign(std::move(id), std::move(p));
            }
        }
        shell::acl::PermissionSet defaults{"default", "", {}};
        for (const auto member : std::span(kDefaultMembers).subspan(row.first_member, row.members)) {
            defaults.permissions.emplace_back(member);
        }
        manifest.default_set = std::move(defaults);
        catalogue.insert_or_assign(std::string(row.key), std::move(manifest));
    }
    return catalogue;
}

// The capabilities: where their pages may come from and which windows and web views they name.
struct CapabilityRow {
    bool local;
    std::span<const std::string_view> windows, webviews, remote;
};
)";
    // Each capability gets three arrays named by its index c, so that the grant numbers line up
    // with the rows of kCapabilities.
    std::string rows;
    for (std::size_t c = 0; c < capabilities.size(); ++c) {
        const auto& cap = capabilities[c];
        out += fmt::format("// {}\n", cap.identifier);
        out += view_array(fmt::format("kCapability{}Windows", c), cap.windows);
        out += view_array(fmt::format("kCapability{}Webviews", c), cap.webviews);
        out += view_array(fmt::format("kCapability{}Remote", c), cap.remote);
        rows += fmt::format("    {{{}, kCapability{}Windows, kCapability{}Webviews, kCapability{}Remote}},\n",
                            cap.local ? "true" : "false", c, c, c);
    }
    // With no capabilities, the table is an empty span for the same reason as in view_array.
    if (capabilities.empty()) {
        out += "constexpr std::span<const CapabilityRow> kCapabilities{};\n";
    } else {
        out += fmt::format("constexpr CapabilityRow kCapabilities[] = {{\n{}}};\n", rows);
    }
    out += R"(
// Each command key with its grants, one per permission that reaches it; each grant names its
// capability.
struct CommandRow {
    std::string_view key;
    std::size_t first_grant, grants;
};
)";
    // The allowed and denied tables share one format, each with its own grants array.
    out += table_rows("kAllowed", allowed);
    out += table_rows("kDenied", denied);
    // In the emitted code, one grant expands into a local entry when the capability is local, plus
    // one entry per remote pattern: local with two patterns gives three entries.
    out += R"(
std::vector<shell::acl::Glob> compile_globs(std::span<const std::string_view> patterns) {
    std::vector<shell::acl::Glob> out;
    out.reserve(patterns.size());
    for (const auto pattern : patterns) out.push_back(expect_ok(shell::acl::Glob::compile(pattern), __LINE__));
    return out;
}

// One grant: the local entry first when local pages are allowed, then one entry per remote
// pattern. Every entry compiles its own patterns; nothing is shared.
void append_grant(std::vector<shell::acl::ResolvedCommand>& list, const CapabilityRow& cap) {
    const auto entry = [&](std::optional<shell::acl::UrlPattern> url) {
        shell::acl::ResolvedCommand e;
        e.context.kind = url ? shell::acl::ExecutionContext::Kind::Remote : shell::acl::ExecutionContext::Kind::Local;
        e.context.url = std::move(url);
        e.windows = compile_globs(cap.windows);
        e.webviews = compile_globs(cap.webviews);
        return e;
    };
    if (cap.local) list.push_back(entry(std::nullopt));
    for (const auto pattern : cap.remote) {
        list.push_back(entry(expect_ok(shell::acl::UrlPattern::compile(pattern), __LINE__)));
    }
}

shell::acl::CommandTable make_table(std::span<const CommandRow> rows, std::span<const std::uint16_t> grants) {
    shell::acl::CommandTable table;
    for (const auto& row : rows) {
        std::vector<shell::acl::ResolvedCommand> list;
        for (const auto cap : grants.subspan(row.first_grant, row.grants)) append_grant(list, kCapabilities[cap]);
        table.insert_or_assign(std::string(row.key), std::move(list));
    }
    return table;
}

shell::acl::CommandTable make_allowed_commands() { return make_table(kAllowed, kAllowedGrants); }
shell::acl::CommandTable make_denied_commands() { return make_table(kDenied, kDeniedGrants); }
)";
    // Hands the generated text back to the caller, which writes it out.
    return out;
}

}  // namespace gen
