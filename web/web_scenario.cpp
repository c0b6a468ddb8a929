// The web scenario tests need the node build: while tools/web-build.sh has not made it (no
// emscripten here), every test skips with one line that says so.
#include <gtest/gtest.h>

#include <filesystem>

namespace {

class NodeBuild : public testing::Environment {
public:
    void SetUp() override {
        if (!std::filesystem::exists(KIV_WEB_BUILD "/joinapp/joinapp.wasm")) {
            GTEST_SKIP() << "no WebAssembly build in " KIV_WEB_BUILD " (tools/web-build.sh makes it)";
        }
    }
};

const testing::Environment* const node_build = testing::AddGlobalTestEnvironment(new NodeBuild);

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
