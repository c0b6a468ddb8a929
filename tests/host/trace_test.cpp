#include "host/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    pc::TraceEvent event;
    std::string line;
};

TEST(Trace, EachEventIsOneJsonObjectWithItsFieldsInOrder) {
    const std::vector<Case> cases = {
        {pc::TraceEvent("exit"), R"({"f":7,"t":1234,"ev":"exit"})"},
        {pc::TraceEvent("mode").with("mode", std::uint8_t{0x13}).with("rows", 25),
         R"({"f":7,"t":1234,"ev":"mode","mode":19,"rows":25})"},
        {pc::TraceEvent("lights").with("num", true).with("caps", false),
         R"({"f":7,"t":1234,"ev":"lights","num":true,"caps":false})"},
        {pc::TraceEvent("border").with("colour", -1), R"({"f":7,"t":1234,"ev":"border","colour":-1})"},
        {pc::TraceEvent("music")
             .with("call", "MODSETUP")
             .with("args", pc::TraceList{std::string("VUR.MOD"), std::int64_t{4}, true}),
         R"({"f":7,"t":1234,"ev":"music","call":"MODSETUP","args":["VUR.MOD",4,true]})"},
        {pc::TraceEvent("music").with("devices", pc::TraceList{}),
         R"({"f":7,"t":1234,"ev":"music","devices":[]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(host::json_line(7, 1234, c.event), c.line);
}

TEST(Trace, TextIsCodePage437WrittenAsEscapedUtf8) {
    const struct {
        std::string cp437;
        std::string json;
    } cases[] = {
        {"NIGHTOWL.APP", R"("NIGHTOWL.APP")"},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"a\r\n\tb", R"("a\r\n\tb")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"\x82t\xe9", "\"\xc3\xa9t\xce\x98\""},  // é, t, Θ
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(host::json_string(c.cp437), c.json) << c.cp437;
    EXPECT_EQ(host::json_members(pc::TraceEvent("open").with("path", "\x82.APP")),
              "\"path\":\"\xc3\xa9.APP\"");
}

}  // namespace
