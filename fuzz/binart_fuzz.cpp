// BinaryText with SAUCE: any file is either a picture for the programs or refused with a reason.
// A picture that loads, written out again with its own record, loads as the same screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/binart.h"

#define CHECK(condition) \
    if (!(condition)) std::abort()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    if (const auto sauce = binart::read_sauce(file)) {
        try {
            const auto bytes = binart::picture_bytes(file, *sauce);
            CHECK(bytes.data() == file.data() && bytes.size() + binart::sauce_bytes <= file.size());
        } catch (const std::runtime_error& refused) {
            CHECK(*refused.what() != 0);
        }
    }
    binart::Picture picture;
    try {
        picture = binart::load(file);
    } catch (const std::runtime_error& refused) {
        CHECK(*refused.what() != 0);
        return 0;
    }
    CHECK(picture.stored_bytes <= pc::screen_bytes);
    CHECK(picture.stored_bytes + binart::sauce_bytes <= size);

    binart::Sauce sauce = picture.sauce;
    sauce.comments = 0;
    std::string again(picture.screen.begin(),
                      picture.screen.begin() + static_cast<long>(picture.stored_bytes));
    again += binart::make_sauce(sauce, picture.stored_bytes);
    const std::vector<std::uint8_t> bytes(again.begin(), again.end());
    const binart::Picture reloaded = binart::load(bytes);
    CHECK(reloaded.screen == picture.screen);
    CHECK(reloaded.stored_bytes == picture.stored_bytes);
    return 0;
}
