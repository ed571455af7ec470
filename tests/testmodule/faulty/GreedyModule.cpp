// se_testmodule_greedy: se_testmodule whose audio object asks, as it is
// made, for more memory than a 32-bit process can have, with the plain
// operator new. The allocation fails: on a .sem the framework's operator new
// aborts (the module is built without exceptions), natively it throws and
// makeModule answers null. Either way the module ran out of memory in
// makeModule, and the validator must say so, with the step.
#include <cstddef>

#include "TestModule.h"
#include "se_sdk2/se_entry.h"

namespace testmodule {
namespace {

volatile size_t g_impossible = 0xFFFFFFF0u;  // volatile: the size is not known to the compiler

class GreedyModule : public Module {
public:
    GreedyModule(SEHostCallback callback, void* host_handle)
        : Module(callback, host_handle), m_block(new char[g_impossible]) {}
    ~GreedyModule() override { delete[] m_block; }

private:
    char* m_block;
};

}  // namespace
}  // namespace testmodule

SE_MODULE_ENTRY_POINTS("se_testmodule_greedy", "https://rv-modules.example/",
                       testmodule::GreedyModule, testmodule::GuiModule)
