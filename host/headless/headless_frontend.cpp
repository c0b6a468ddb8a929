// No window, no sound device, no pacing: virtual time runs as fast as the host can go.
#include "host/frontend.h"

namespace host {

namespace {

class HeadlessFrontend final : public Frontend {
public:
    bool open(std::string& error) override {
        (void)error;
        return true;
    }
    bool interactive() const override { return false; }
    void take_frame(const pc::Machine& machine, std::uint64_t number) override {
        (void)machine;
        (void)number;
    }
    void present(int weight) override { (void)weight; }
    void collect(Input& input) override { (void)input; }
    void close(const pc::Machine&, bool) override {}
};

}  // namespace

std::unique_ptr<Frontend> make_headless_frontend() { return std::make_unique<HeadlessFrontend>(); }

}  // namespace host
