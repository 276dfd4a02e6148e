#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rendering.hpp"
#include "shell/log.hpp"

namespace fs = std::filesystem;
using shell::detail::apply_rendering_choice;
using shell::detail::choose_rendering;

namespace {

constexpr const char* kSwitch = "WEBKIT_DISABLE_DMABUF_RENDERER";
constexpr const char* kCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";

// A folder standing in for /dev/dri, with the given entries as empty files.
class DriFolder {
public:
    explicit DriFolder(const std::vector<std::string>& entries) {
        path_ = fs::temp_directory_path() /
                ("vantoro-dri-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
        fs::remove_all(path_);
        fs::create_directories(path_);
        for (const auto& name : entries) std::ofstream(path_ / name).put('\0');
    }
    ~DriFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    static inline int next_ = 0;
    fs::path path_;
};

struct Case {
    const char* name;
    std::vector<std::string> entries;
    std::map<std::string, std::string> env;
    bool set_switch;
    const char* reason;  // a part of the logged reason
};

class Choice : public ::testing::TestWithParam<Case> {};

TEST_P(Choice, FollowsTheRenderNodesAndTheUsersOwnSwitches) {
    const Case& c = GetParam();
    DriFolder dri(c.entries);
    const auto choice = choose_rendering(dri.path(), [&](const char* name) -> const char* {
        auto it = c.env.find(name);
        return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(choice.set_switch, c.set_switch);
    EXPECT_NE(choice.reason.find(c.reason), std::string::npos) << choice.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Choice,
    ::testing::Values(
        Case{"NoNode", {}, {}, true, "no GPU render node in"},
        Case{"CardWithoutRenderNode", {"card0", "by-path"}, {}, true, "no GPU render node in"},
        Case{"RenderNode", {"renderD128"}, {}, false, "renderD128: the engine's default rendering"},
        Case{"RenderNodeAmongOthers", {"card0", "card1", "renderD129"}, {}, false, "renderD129"},
        Case{"UsersSwitchOn", {}, {{kSwitch, "1"}}, false, "WEBKIT_DISABLE_DMABUF_RENDERER is set"},
        Case{"UsersSwitchOff", {}, {{kSwitch, "0"}}, false, "WEBKIT_DISABLE_DMABUF_RENDERER is set"},
        Case{"UsersSwitchEmpty", {}, {{kSwitch, ""}}, false, "WEBKIT_DISABLE_DMABUF_RENDERER is set"},
        Case{"UsersCompositingSwitch", {}, {{kCompositing, "1"}}, false, "WEBKIT_DISABLE_COMPOSITING_MODE is set"},
        Case{"UsersSwitchWithRenderNode", {"renderD128"}, {{kSwitch, "1"}}, false, "is set"},
        Case{"UnrelatedVariables", {}, {{"WEBKIT_FORCE_SANDBOX", "0"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}, true,
             "no GPU render node"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Choice, AMissingFolderHasNoRenderNode) {
    const auto choice = choose_rendering("/nonexistent/vantoro/dri", [](const char*) -> const char* { return nullptr; });
    EXPECT_TRUE(choice.set_switch);
}

// The process's own environment: restored after each test.
class ProcessChoice : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {kSwitch, kCompositing}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) value ? (void)setenv(name, value->c_str(), 1) : (void)unsetenv(name);
    }
    static std::optional<std::string> get(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(ProcessChoice, WithoutARenderNodeSetsTheSwitchForTheEngineAndLogsItOnceAtDebug) {
    DriFolder dri({"card0"});
    shell::log::testing::Capture capture;
    apply_rendering_choice(dri.path());
    EXPECT_EQ(get(kSwitch), "1");
    EXPECT_EQ(get(kCompositing), std::nullopt);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, shell::log::Level::Debug);
    EXPECT_EQ(records[0].target, "shell::runtime");
    EXPECT_EQ(records[0].message, "no GPU render node in " + dri.path().string() +
                                      ": the engine composites without GL (WEBKIT_DISABLE_DMABUF_RENDERER=1)");
}

TEST_F(ProcessChoice, WithARenderNodeLeavesTheEnvironment) {
    DriFolder dri({"renderD128"});
    shell::log::testing::Capture capture;
    apply_rendering_choice(dri.path());
    EXPECT_EQ(get(kSwitch), std::nullopt);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].level, shell::log::Level::Debug);
}

TEST_F(ProcessChoice, NeverOverridesTheUsersSwitch) {
    DriFolder dri({});
    setenv(kSwitch, "0", 1);
    apply_rendering_choice(dri.path());
    EXPECT_EQ(get(kSwitch), "0");
}

TEST_F(ProcessChoice, LeavesTheSwitchUnsetWhenTheUserChoseNoCompositing) {
    DriFolder dri({});
    setenv(kCompositing, "1", 1);
    apply_rendering_choice(dri.path());
    EXPECT_EQ(get(kSwitch), std::nullopt);
    EXPECT_EQ(get(kCompositing), "1");
}

}  // namespace
