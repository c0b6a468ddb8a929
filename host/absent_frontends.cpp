// The frontends a build leaves out (KIV_FRONTEND_SDL, KIV_FRONTEND_TERM): each fails to open
// with the reason, so --frontend= names what is missing and auto passes it by.
#include <string>
#include <utility>

#include "host/frontend.h"

namespace host {

namespace {

class AbsentFrontend : public Frontend {
public:
    explicit AbsentFrontend(std::string why) : why_(std::move(why)) {}
    bool open(std::string& error) override {
        error = why_;
        return false;
    }
    bool interactive() const override { return false; }
    void take_frame(const pc::Machine&, std::uint64_t) override {}
    void present(int) override {}
    void collect(Input&) override {}
    void close(const pc::Machine&, bool) override {}

private:
    std::string why_;
};

}  // namespace

#ifndef KIV_HAVE_SDL
std::unique_ptr<Frontend> make_sdl_frontend() {
    return std::make_unique<AbsentFrontend>(
        "this build has no window frontend (built with KIV_FRONTEND_SDL=OFF)");
}
#endif

#ifndef KIV_HAVE_TERM
std::unique_ptr<Frontend> make_terminal_frontend() {
    return std::make_unique<AbsentFrontend>(
        "this build has no terminal frontend (built with KIV_FRONTEND_TERM=OFF)");
}
#endif

#ifndef KIV_HAVE_DOOR
std::unique_ptr<Frontend> make_door_frontend(const Options&) {
    return std::make_unique<AbsentFrontend>(
        "this build has no door frontend (built with KIV_FRONTEND_DOOR=OFF)");
}
#endif

#ifndef KIV_HAVE_WEB
std::unique_ptr<Frontend> make_web_frontend() {
    return std::make_unique<AbsentFrontend>("this build has no web page frontend");
}
#endif

}  // namespace host
