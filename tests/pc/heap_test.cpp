#include "pc/heap.h"

#include <gtest/gtest.h>

#include "pc/dos.h"
#include "tests/support/machine_test.h"

namespace {

using kiv_test::MachineTest;

class HeapTest : public MachineTest {
protected:
    pc::Heap heap;
};

int exit_code_of(void (*action)(pc::Heap&), pc::Heap& heap) {
    testing::internal::CaptureStderr();
    try {
        action(heap);
    } catch (const pc::ProgramExit& exit) {
        testing::internal::GetCapturedStderr();
        return exit.code;
    }
    testing::internal::GetCapturedStderr();
    return -1;
}

TEST_F(HeapTest, BlocksArePlacedFirstFitInParagraphs) {
    heap.reset(512);
    EXPECT_EQ(heap.total_free(), 512u * 1024);
    const pc::far_ptr picture = heap.allocate(64000);
    const pc::far_ptr driver = heap.allocate(40000);
    EXPECT_EQ(picture, (pc::far_ptr{pc::heap_first_segment, 0}));
    EXPECT_EQ(driver.segment, pc::heap_first_segment + 4000);  // 64000 bytes are 4000 paragraphs
    const pc::far_ptr odd = heap.allocate(17);                 // rounds up to two paragraphs
    EXPECT_EQ(odd.segment, driver.segment + 2500);
    EXPECT_EQ(heap.total_free(), 512u * 1024 - 64000 - 40000 - 32);

    // Freed room is reused by the first request that fits; a larger one goes past it.
    heap.release(picture);
    EXPECT_EQ(heap.allocate(1000).segment, pc::heap_first_segment);
    EXPECT_EQ(heap.allocate(64000).segment, odd.segment + 2);
    EXPECT_EQ(heap.allocate(0).segment, pc::heap_first_segment + 63);  // still a paragraph of its own
}

TEST_F(HeapTest, LargestFreeSeesFragmentsAndTheirMerging) {
    heap.reset(64);
    const pc::far_ptr a = heap.allocate(16 * 1024);
    const pc::far_ptr b = heap.allocate(16 * 1024);
    const pc::far_ptr c = heap.allocate(16 * 1024);
    heap.release(a);
    heap.release(c);
    EXPECT_EQ(heap.total_free(), 48u * 1024);
    EXPECT_EQ(heap.largest_free(), 32u * 1024);  // c and the tail join
    EXPECT_EQ(heap.try_allocate(40 * 1024).segment, 0);
    const pc::far_ptr exact = heap.try_allocate(16 * 1024);  // fills a's room exactly
    EXPECT_EQ(exact, a);
    heap.release(exact);
    heap.release(b);
    EXPECT_EQ(heap.largest_free(), 64u * 1024);
    EXPECT_EQ(heap.try_allocate(64 * 1024).segment, pc::heap_first_segment);
    EXPECT_EQ(heap.try_allocate(1).segment, 0);
}

TEST_F(HeapTest, TheLargestHeapStaysBelowVideoMemory) {
    heap.reset(100000);  // clamped to what DOS can have
    EXPECT_EQ(heap.total_free(), pc::max_heap_kb * 1024);
    const pc::far_ptr all = heap.allocate(pc::max_heap_kb * 1024);
    EXPECT_LE(all.segment + pc::max_heap_kb * 64, 0xA000u);
}

TEST_F(HeapTest, AnAllocationThatDoesNotFitIsRuntimeError203) {
    heap.reset(60);
    EXPECT_EQ(heap.try_allocate(64000).segment, 0);
    EXPECT_EQ(exit_code_of([](pc::Heap& h) { h.allocate(64000); }, heap), 203);
    EXPECT_EQ(row_text(1, 0, 57), "Runtime error 203: heap overflow: 64000 bytes wanted, 614");
    EXPECT_EQ(heap.total_free(), 60u * 1024);  // nothing was taken
}

TEST_F(HeapTest, FreeingWhatWasNotGivenIsRuntimeError204) {
    heap.reset(64);
    const pc::far_ptr block = heap.allocate(100);
    EXPECT_EQ(exit_code_of([](pc::Heap& h) { h.release({0x2000, 0}); }, heap), 204);
    EXPECT_EQ(exit_code_of([](pc::Heap& h) { h.release({pc::heap_first_segment, 4}); }, heap), 204);
    heap.release(block);
    EXPECT_EQ(exit_code_of([](pc::Heap& h) { h.release({pc::heap_first_segment, 0}); }, heap), 204);
}

}  // namespace
