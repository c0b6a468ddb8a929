#include "pc/process.h"

#include <memory>
#include <vector>

#include "pc/heap.h"
#include "pc/machine.h"

namespace pc {

void run_exit_hooks() { machine().run_exit_hooks(); }

int run_child(Machine& machine, const ProgramInfo& program, std::string_view path, std::string_view args,
              far_ptr image) {
    auto child = std::make_unique<Process>();
    child->name = std::string(path);
    child->program = std::string(program.dos_name);
    child->psp = image.segment;
    child->command_tail = std::string(args);
    machine.push_process(std::move(child));
    // DOS marks the image block as the child's own, so it goes back with the child.
    machine.heap().give(image, image.segment);
    int code = 0;
    try {
        program.entry();
    } catch (const ProgramExit& exit) {
        code = exit.code;
    } catch (...) {
        machine.dos().end_process();
        machine.pop_process();
        throw;
    }
    machine.process().exit_code = code;
    machine.dos().end_process();
    machine.pop_process();
    machine.event(TraceEvent("exit").with("path", path).with("code", code));
    return code;
}

}  // namespace pc
