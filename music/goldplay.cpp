// GOLDPLAY on the player: the driver file in its 40,000-byte block, calls through its entries,
// the shared data block kept current in DOS memory.
#include "music/goldplay.h"

#include <array>
#include <string>
#include <vector>

#include "music/driver_format.h"
#include "music/kit.h"
#include "music/player.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/machine.h"

namespace music {

namespace {

// The run-time errors a bad driver file amounts to.
constexpr int disk_read_error = 100;     // the file ends before what its header promises
constexpr int range_check_error = 201;   // the image or an offset does not fit the block
constexpr int overlay_read_error = 209;  // the image does not hold the driver its offsets name

struct Unit {
    bool loaded = false;
    pc::far_ptr block{};
    std::array<std::uint16_t, driver::entries> offsets{};
    std::string file;  // the driver's DOS name, for reports
};

// What the driver itself keeps.
struct Driver {
    bool initialized = false;
    Output output = Output::silent;
    int rate = 0;
    pc::far_ptr module_block{};
};

// The unit's and the driver's state on their machine.
struct GoldplayKit {
    Unit unit;
    Driver drv;
    std::uint16_t error = 0;
};
GoldplayKit& kit() { return pc::machine().part<GoldplayKit>(); }
Unit& unit() { return kit().unit; }
Driver& drv() { return kit().drv; }

pc::nanoseconds now() { return pc::machine().clock.now(); }
pc::Memory& memory() { return pc::machine().memory; }

// Each kit call is a "music" event: the call's name first, then what it was given and gave.
pc::TraceEvent call_event(const char* name) {
    pc::TraceEvent event("music");
    event.with("call", name);
    return event;
}
void trace(const pc::TraceEvent& event) { pc::machine().event(event); }

std::uint16_t data_offset(std::size_t word) {
    return static_cast<std::uint16_t>(unit().offsets[static_cast<std::size_t>(driver::Op::data)] + 2 * word);
}
std::uint16_t data_word(std::size_t word) { return memory().peekw(unit().block.segment, data_offset(word)); }
void set_data_word(std::size_t word, std::uint16_t value) {
    memory().pokew(unit().block.segment, data_offset(word), value);
}

// The player calls it whenever the bars change, as its host pulls: the words are its machine's.
void store_bars(void* machine, const std::array<std::uint16_t, channels>& bars) {
    const pc::MachineScope on(*static_cast<pc::Machine*>(machine));
    if (!unit().loaded) return;
    for (std::size_t ch = 0; ch < channels; ++ch) set_data_word(driver::word_bars + ch, bars[ch]);
}

Output card_output(std::uint16_t card) {
    switch (card) {
        case 1:
        case 2:
            return Output::dac_mono;  // a converter on LPT1 or LPT2
        case 3:
            return Output::blaster;
        case 4:
            return Output::speaker;
        case 5:
        case 7:
        case 8:
            return Output::dac_stereo;  // two converters, the stereo players
        case 6:
            return Output::blaster_pro;
        default:
            return Output::silent;
    }
}

std::string entry_name(std::size_t index) {
    static constexpr const char* names[] = {"identity",    "INITIALIZE", "LOADMODULE", "STARTPLAYING",
                                            "STOPPLAYING", "DEALLOC",    "data block"};
    return names[index];
}

// Reads the file into the block and checks it. 0, or the run-time error with its report.
int read_driver(std::string_view name, std::string& what) {
    pc::Dos& dos = pc::machine().dos();
    const pc::DosResult opened = dos.open(name, pc::OpenMode::read);
    if (!opened.ok()) {
        what = "cannot open the sound driver " + std::string(name) + ": " +
               std::string(pc::error_text(opened.error));
        return opened.error;
    }
    const auto handle = static_cast<std::uint16_t>(opened.value);
    std::array<std::uint8_t, driver::header_bytes> header{};
    std::vector<std::uint8_t> image(driver::block_bytes + 1);
    const pc::DosResult got_header = dos.read(handle, header);
    pc::DosResult got_image{};
    if (got_header.ok() && got_header.value == header.size()) got_image = dos.read(handle, image);
    dos.close(handle);
    for (const pc::DosResult& r : {got_header, got_image}) {
        if (!r.ok()) {
            what = "cannot read the sound driver " + std::string(name) + ": " +
                   std::string(pc::error_text(r.error));
            return r.error;
        }
    }
    if (got_header.value < header.size()) {
        what = "the sound driver " + std::string(name) +
               " is cut short: " + std::to_string(got_header.value) + " bytes, not even its " +
               std::to_string(header.size()) + "-byte header";
        return disk_read_error;
    }
    const std::size_t size = got_image.value;
    if (size > driver::block_bytes) {
        what = "the sound driver " + std::string(name) + " is larger than its " +
               std::to_string(driver::block_bytes) + "-byte block";
        return range_check_error;
    }
    for (std::size_t i = 0; i < driver::entries; ++i) unit().offsets[i] = driver::get_word(header, 2 * i);

    // Into DOS memory, then unscrambled there in place.
    image.resize(size);
    put_in_memory(unit().block, image);
    driver::Scrambler scrambler;
    for (std::size_t at = 0; at + 1 < size; at += 2) {
        const auto offset = static_cast<std::uint16_t>(at);
        memory().pokew(unit().block.segment, offset,
                       scrambler.unscramble(memory().peekw(unit().block.segment, offset)));
    }
    if (size % 2 != 0) {
        const auto offset = static_cast<std::uint16_t>(size - 1);
        memory().pokeb(unit().block.segment, offset,
                       scrambler.last_byte(memory().peekb(unit().block.segment, offset)));
    }

    // Every entry must lie in the block, in the image, apart from the others, and check out.
    for (std::size_t i = 0; i < driver::entries; ++i) {
        const std::size_t end = std::size_t{unit().offsets[i]} + driver::entry_bytes(i);
        if (end > driver::block_bytes) {
            what = "the sound driver " + std::string(name) + " is damaged: its " + entry_name(i) +
                   " entry points outside the driver block";
            return range_check_error;
        }
        if (end > size) {
            what = "the sound driver " + std::string(name) + " is cut short: its " + entry_name(i) +
                   " entry lies past the end of the file";
            return disk_read_error;
        }
    }
    for (std::size_t i = 0; i < driver::entries; ++i) {
        for (std::size_t k = i + 1; k < driver::entries; ++k) {
            const std::size_t a = unit().offsets[i], b = unit().offsets[k];
            if (a < b + driver::entry_bytes(k) && b < a + driver::entry_bytes(i)) {
                what = "the sound driver " + std::string(name) + " is damaged: its " + entry_name(i) +
                       " and " + entry_name(k) + " entries overlap";
                return overlay_read_error;
            }
        }
        const auto at = static_cast<std::uint16_t>(driver::record_at(i, unit().offsets[i]));
        const std::uint16_t seg = unit().block.segment;
        if (!driver::record_ok(i, at, memory().peekw(seg, at),
                               memory().peekw(seg, static_cast<std::uint16_t>(at + 2)),
                               memory().peekw(seg, static_cast<std::uint16_t>(at + 4)))) {
            what = "the sound driver " + std::string(name) + " is damaged: its " + entry_name(i) +
                   " entry does not check out";
            return overlay_read_error;
        }
    }
    return 0;
}

void release_module() {
    player().unload(now());
    if (drv().module_block.segment != 0) pc::machine().heap().release(drv().module_block);
    drv().module_block = {};
}

// The driver's operations, as its entries select them.
void drv_initialize() {
    const std::uint16_t divisor = data_word(driver::word_rate);
    drv().output = card_output(data_word(driver::word_card));
    // The timer takes a divisor of 0 for 65536, its longest count.
    const int ticks = divisor == 0 ? 65536 : divisor;
    drv().rate = (timer_hz + ticks / 2) / ticks;
    drv().initialized = true;
}

std::uint16_t drv_loadmodule(const std::string& name) {
    if (drv().module_block.segment != 0) return driver_error_busy;
    std::vector<std::uint8_t> bytes;
    if (!read_module_file(name, bytes)) return driver_error_unreadable;
    const std::optional<ModLayout> layout = read_mod_layout(bytes);
    if (!layout) return driver_error_unreadable;
    const pc::far_ptr block =
        pc::machine().heap().try_allocate(static_cast<std::uint32_t>(layout->declared_bytes));
    if (block.segment == 0) return driver_error_memory;
    put_in_memory(block, std::span<const std::uint8_t>(bytes.data(), layout->declared_bytes));
    if (!player().load(bytes, false)) {
        pc::machine().heap().release(block);
        return driver_error_unreadable;
    }
    drv().module_block = block;
    return 0;
}

void drv_startplaying() {
    Player& p = player();
    if (!drv().initialized || drv().module_block.segment == 0 || p.playing()) return;
    p.set_master_volume(data_word(driver::word_master), now());
    p.start(now(), drv().output, drv().rate, true);
}

void drv_stopplaying() { player().stop(now()); }

void drv_dealloc() {
    if (drv().module_block.segment != 0) release_module();
}

// Calls the driver through entry `index`: its record, read from the block, selects the operation.
// A record damaged since loading stops the program rather than running something else.
std::uint16_t call_entry(driver::Op entry, const std::string& name = {}) {
    const auto index = static_cast<std::size_t>(entry);
    const std::uint16_t at = unit().offsets[index];
    const std::uint16_t seg = unit().block.segment;
    const std::uint16_t op = memory().peekw(seg, static_cast<std::uint16_t>(at + 2));
    if (!driver::record_ok(index, at, memory().peekw(seg, at), op,
                           memory().peekw(seg, static_cast<std::uint16_t>(at + 4)))) {
        pc::runtime_error(overlay_read_error, "the sound driver " + unit().file +
                                                  " was damaged in memory: its " + entry_name(index) +
                                                  " entry does not check out");
    }
    switch (static_cast<driver::Op>(op)) {
        case driver::Op::initialize:
            drv_initialize();
            break;
        case driver::Op::loadmodule:
            return drv_loadmodule(name);
        case driver::Op::startplaying:
            drv_startplaying();
            break;
        case driver::Op::stopplaying:
            drv_stopplaying();
            break;
        case driver::Op::dealloc:
            drv_dealloc();
            break;
        case driver::Op::identify:
        case driver::Op::data:
            break;
    }
    return 0;
}

pc::TraceList args(std::initializer_list<std::uint16_t> values) {
    pc::TraceList out;
    for (const std::uint16_t v : values) out.emplace_back(std::int64_t{v});
    return out;
}

// Most calls end their event with whether the driver is in memory.
pc::TraceEvent loaded_flag(pc::TraceEvent event) {
    event.with("loaded", unit().loaded);
    return event;
}

}  // namespace

void LOADOVL(std::string_view name) {
    attach_player();
    const pc::TraceList call_args{std::string(name)};
    if (unit().loaded) {
        trace(loaded_flag(call_event("LOADOVL").with("args", call_args)));
        return;
    }
    pc::Heap& heap = pc::machine().heap();
    const pc::far_ptr block = heap.try_allocate(driver::block_bytes);
    std::string what;
    int error = 0;
    if (block.segment == 0) {
        error = pc::heap_overflow_error;
        what = "heap overflow: the sound driver needs " + std::to_string(driver::block_bytes) + " bytes, " +
               std::to_string(heap.largest_free()) + " are free in one block";
    } else {
        unit().block = block;
        unit().file = std::string(name);
        error = read_driver(name, what);
        if (error != 0) {
            heap.release(block);
            unit().block = {};
        }
    }
    if (error != 0) {
        trace(call_event("LOADOVL").with("args", call_args).with("error", error));
        pc::runtime_error(error, what);
    }
    unit().loaded = true;
    drv() = Driver{};
    player().set_bar_hook(store_bars, &pc::machine());
    trace(loaded_flag(call_event("LOADOVL").with("args", call_args)));
}

void SETSYS(std::uint16_t card, std::uint16_t rate, std::uint16_t dma, std::uint16_t irq,
            std::uint16_t port) {
    attach_player();
    if (unit().loaded) {
        const std::array<std::uint16_t, 5> values{card, rate, dma, irq, port};
        for (std::size_t w = 0; w < values.size(); ++w) set_data_word(driver::word_card + w, values[w]);
    }
    trace(loaded_flag(call_event("SETSYS").with("args", args({card, rate, dma, irq, port}))));
}

void INITIALIZE() {
    attach_player();
    if (unit().loaded) call_entry(driver::Op::initialize);
    trace(loaded_flag(call_event("INITIALIZE")));
}

void LOADMODULE(std::string_view name) {
    attach_player();
    if (unit().loaded) {
        ERROR() = 0;
        // The driver takes the name as a zero-terminated string: it ends at the first zero byte.
        const std::string terminated(name.substr(0, name.find('\0')));
        ERROR() = call_entry(driver::Op::loadmodule, terminated);
    }
    trace(loaded_flag(
        call_event("LOADMODULE").with("args", pc::TraceList{std::string(name)}).with("error", ERROR())));
}

void STARTPLAYING() {
    attach_player();
    if (unit().loaded && ERROR() == 0) call_entry(driver::Op::startplaying);
    trace(loaded_flag(call_event("STARTPLAYING")));
}

void STOPPLAYING() {
    attach_player();
    if (unit().loaded && ERROR() == 0) call_entry(driver::Op::stopplaying);
    trace(loaded_flag(call_event("STOPPLAYING")));
}

void DEALLOC() {
    attach_player();
    if (unit().loaded && ERROR() == 0) call_entry(driver::Op::dealloc);
    trace(loaded_flag(call_event("DEALLOC")));
}

void MASTERVOLUME(std::uint16_t volume) {
    attach_player();
    if (unit().loaded) {
        set_data_word(driver::word_master, volume);
        player().set_master_volume(data_word(driver::word_master), now());
    }
    trace(loaded_flag(call_event("MASTERVOLUME").with("args", args({volume}))));
}

std::uint16_t BOPBAR(std::uint16_t channel) {
    attach_player();
    std::uint16_t level = 0;
    if (unit().loaded && channel >= 1 && channel <= channels) {
        player().catch_up(now());  // brings the bar words up to this moment
        level = data_word(driver::word_bars + channel - 1u);
    }
    trace(call_event("BOPBAR").with("args", args({channel})).with("result", level));
    return level;
}

void REMOVEOVL() {
    attach_player();
    if (unit().loaded) {
        // The code that played is gone with the block: the music ends and what it held is freed.
        if (drv().module_block.segment != 0) release_module();
        player().stop(now());
        player().set_bar_hook(nullptr, nullptr);
        pc::machine().heap().release(unit().block);
        unit() = Unit{};
        drv() = Driver{};
    }
    trace(loaded_flag(call_event("REMOVEOVL")));
}

bool driver_loaded() { return unit().loaded; }
std::uint16_t driver_segment() { return unit().loaded ? unit().block.segment : std::uint16_t{0}; }
std::uint16_t driver_offset(int entry) {
    return entry >= 0 && entry < static_cast<int>(driver::entries)
               ? unit().offsets[static_cast<std::size_t>(entry)]
               : std::uint16_t{0};
}

std::uint16_t& ERROR() { return kit().error; }

void forget_goldplay() { kit() = GoldplayKit{}; }

}  // namespace music
