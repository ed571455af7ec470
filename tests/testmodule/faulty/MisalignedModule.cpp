// Built assuming a 16-byte-aligned stack on entry (see CMakeLists.txt), as a
// module built without the realigning option would be.
#include "EnvironmentFaults.h"

namespace testmodule {

MisalignedGuiModule::MisalignedGuiModule(SEHostCallback callback, void* host_handle)
    : GuiModule(callback, host_handle) {}

bool MisalignedGuiModule::OnIdle() {
    // movaps faults unless its operand is 16-byte aligned; the compiler puts
    // this local at a 16-byte boundary of a stack it believes aligned.
    alignas(16) float spill[4];
    __asm__ volatile("xorps %%xmm0, %%xmm0\n\tmovaps %%xmm0, %0" : "=m"(spill) : : "xmm0");
    return spill[0] == 0.0f ? GuiModule::OnIdle() : false;
}

}  // namespace testmodule
