// The intro's main block: the show from the saved DOS screen to the restored one, the sound card
// dialog and the picture loader.
#include "packintro/TORKIV.h"

#include <cmath>
#include <vector>

#include "music/goldplay.h"
#include "packintro/KEYTTT5.h"
#include "packintro/QELBIT.h"
#include "packintro/QELTXT.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/pascal.h"
#include "pc/process.h"

namespace packintro {

DATA& DS() { return pc::machine().process().data.get<DATA>(); }

namespace {

constexpr double TIMER_HZ = 1193182.0;

struct Question {
    std::string_view name;
    std::uint8_t x, y;
    std::uint8_t def;
    std::string_view keys;
    std::initializer_list<std::string_view> labels;
};

std::uint8_t ASK(const Question& q) {
    DS().PULL.MENUNAME = std::string(q.name);
    std::size_t i = 1;
    for (const std::string_view label : q.labels) DS().PULL.CHOICE[i++] = std::string(label);
    DS().PULL.NUMCHOICES = static_cast<std::uint8_t>(q.labels.size());
    DS().PULL.DEFCHOICE = q.def;
    DS().PULL.KEYCMDS = std::string(q.keys);
    DS().PICK = PULLBARZ::PULLBAR(q.x, q.y, 3, 0, 15, 1, 0, DS().PULL);
    return static_cast<std::uint8_t>(DS().PICK);
}

// Lines with a pause after each; the underscore stands after the last word like a cursor.
struct MessageLine {
    std::int16_t x, y;
    std::string_view text;
    unsigned pause;
};
constexpr MessageLine MESSAGE[] = {
    {0, 10, "WARNING!!!_", 2000},
    {0, 25, "Incomming message from secret service._", 100},
    {0, 40, "--------------------------------------_", 1000},
    {10, 55, "KiV Pack #16 has arrived._", 500},
    {10, 70, "Destroy all evidence of arrival._", 500},
    {10, 85, "Deploy pack to all sites._", 100},
    {0, 100, "--------------------------------------_", 100},
    {10, 115, "[EOF]_", 2000},
};

void DROPKEYS() {
    while (pc::pascal::KeyPressed()) pc::pascal::ReadKey();
}

// The units' start-up, in the order they are linked.
void STARTUNITS() {
    pc::pascal::start();
    KEYTTT5::START();
}

}  // namespace

std::uint16_t RATEDIVISOR(double samplerate) { return static_cast<std::uint16_t>(std::lround(samplerate)); }

void SETUPCARD() {
    pc::pascal::WriteLn(TITLE);

    DS().SOUNDCARD =
        ASK({"SoundCard",
             3,
             11,
             3,
             "12345678",
             {" Soundplayer/Covox at LPT1  ", " Soundplayer/Covox at LPT2  ", " SoundBlaster               ",
              " Internal Speaker           ", " Two Soundplayers LPT1 & 2  ", " SoundBlaster Pro           ",
              " Stereo SoundPlayer in LPT1 ", " Stereo SoundPlayer in LPT2 "}});

    static constexpr std::int16_t PORTS[] = {0, 0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280};
    DS().XPORT = PORTS[ASK({"Port",
                            36,
                            11,
                            2,
                            "12345678",
                            {" 210 ", " 220 ", " 230 ", " 240 ", " 250 ", " 260 ", " 270 ", " 280 "}})];

    static constexpr std::uint8_t IRQS[] = {0, 5, 7};
    DS().IRQ = IRQS[ASK({"IRQ", 50, 10, 2, "12", {" 5 ", " 7 "}})];

    DS().DMA = ASK({"DMA Channel", 50, 16, 1, "1234", {" 1 ", " 2 ", " 3 ", " 4 "}});

    static constexpr double RATES[] = {0,     4000,  6000,  12000, 16000, 20000,
                                       24000, 28000, 32000, 36000, 44100, 62799};
    DS().SAMPLERATE = TIMER_HZ / RATES[ASK({"Sampling Rate",
                                            66,
                                            10,
                                            8,
                                            "123456789HC",
                                            {" 4000  ", " 6000  ", " 12000 ", " 16000 ", " 20000 ", " 24000 ",
                                             " 28000 ", " 32000 ", " 36000 ", " 44100 ", " 62799 "}})];
}

void SENDPALETTE() {
    pc::outp(0x3C8, 0);
    for (QELBIT::DS().COUNT = 1; QELBIT::DS().COUNT <= 768; ++QELBIT::DS().COUNT) {
        pc::outp(0x3C9, QELBIT::DS().PALETTE[static_cast<std::size_t>(QELBIT::DS().COUNT - 1)]);
    }
}

// A file too short to hold the trailer, or one that cannot be read, leaves the picture black:
// the fresh block is cleared first, so no earlier contents of that memory ever show.
void LOADPIC() {
    QELBIT::DS().VIRSCR = pc::machine().heap().allocate(QELBIT::SCREEN_BYTES);
    pc::machine().memory.fill_block(QELBIT::DS().VIRSCR.segment, QELBIT::DS().VIRSCR.offset,
                                    QELBIT::SCREEN_BYTES, 0);

    pc::Dos& dos = pc::machine().dos();
    const pc::DosResult opened = dos.open(PICNAME, pc::OpenMode::read);
    if (opened.ok()) {
        const auto PICFILE = static_cast<std::uint16_t>(opened.value);
        const pc::DosResult size = dos.seek(PICFILE, 0, pc::SeekFrom::end);
        if (size.ok() && size.value >= TRAILER_BYTES) {
            const auto L = static_cast<std::int32_t>(size.value);
            std::vector<std::uint8_t> pixels(QELBIT::SCREEN_BYTES);
            if (dos.seek(PICFILE, L - static_cast<std::int32_t>(TRAILER_BYTES), pc::SeekFrom::start).ok()) {
                const pc::DosResult got = dos.read(PICFILE, pixels);
                QELBIT::DS().NUMREAD = static_cast<std::uint16_t>(got.value);
                if (got.ok()) {
                    pixels.resize(got.value);
                    pc::machine().memory.write_block(QELBIT::DS().VIRSCR.segment, QELBIT::DS().VIRSCR.offset,
                                                     pixels);
                }
            }
            if (dos.seek(PICFILE, L - 768, pc::SeekFrom::start).ok()) {
                const pc::DosResult got = dos.read(PICFILE, QELBIT::DS().PALETTE);
                QELBIT::DS().NUMREAD = static_cast<std::uint16_t>(got.value);
            }
        }
        dos.close(PICFILE);
    }
    SENDPALETTE();
}

// Without its music the show does not start: the DOS screen comes back as it was, the message
// goes where DOS's cursor stood, in DOS's colours, and the exit code tells a batch file why.
void MODULENOTFOUND() {
    QELTXT::RESTORESCREEN(1);
    pc::pascal::NormVideo();
    pc::pascal::WriteLn("Module Not Found");
    pc::terminate(music::ERROR() == music::driver_error_memory ? NOMEMORY_EXIT : NOMODULE_EXIT);
}

void MAIN() {
    STARTUNITS();

    QELTXT::SAVESCREEN(1);
    pc::pascal::ClrScr();
    music::LOADOVL("SBLASTER.000");
    SETUPCARD();
    music::SETSYS(DS().SOUNDCARD, RATEDIVISOR(DS().SAMPLERATE), DS().DMA, DS().IRQ,
                  static_cast<std::uint16_t>(DS().XPORT));
    music::INITIALIZE();
    music::LOADMODULE(MUSIC);
    if (music::ERROR() != 0) MODULENOTFOUND();
    QELBIT::VIDEOMODE(0x13);
    LOADPIC();
    music::STARTPLAYING();
    QELBIT::GETFONT();
    SENDPALETTE();
    for (const MessageLine& line : MESSAGE) {
        QELBIT::WRITETXT(line.x, line.y, line.text);
        pc::pascal::Delay(line.pause);
    }
    DRAWLOGO();
    SENDPALETTE();
    QELBIT::FLIP(1);
    QELBIT::SHUTDOWN();
    SCROLLY();
    for (int v = 64; v >= 0; --v) {
        DS().DIE = static_cast<std::uint8_t>(v);
        music::MASTERVOLUME(DS().DIE);
        pc::pascal::Delay(10);
    }
    music::STOPPLAYING();
    music::DEALLOC();
    music::REMOVEOVL();
    pc::pascal::TextMode(3);
    DROPKEYS();
    pc::pascal::ClrScr();
    DRAWIT();
    DROPKEYS();
    BANNER();
    pc::pascal::Delay(2000);
    QELTXT::FADETEXTOUT();
    QELTXT::RESTORESCREEN(1);
    QELTXT::FADETEXTIN();
    pc::bios::set_cursor_shape(6, 7);
    pc::terminate(0);
}

}  // namespace packintro
