// A host of the scripted module (setest/ScriptedModule.h) with one instance
// "a", and the ways into it that the host's own tests share: running a body
// inside a call of the host to either object, sending one request from
// there, and reading the GUI calls and flags that followed.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "semhost/core/Host.h"
#include "semhost/core/VirtualPlatform.h"
#include "setest/ScriptedModule.h"

namespace setest {

// The GUI opcode in whose call Inside runs its body on the GUI side: one the
// host never sends on its own. The audio side's is OP_MESSAGE.
inline constexpr int32_t kInsideCall = 11;

class HostFixture : public ::testing::Test {
protected:
    // A fresh module describing `pins`, a host that answers HR_GET_PIN_COUNT
    // with `audio_pins`, and instance "a" of it, in virtual time from 0.
    void MakeHost(std::vector<SEPinProperties> pins, int32_t audio_pins = 0) {
        instance = nullptr;
        host.reset();
        scripted::Reset();
        semhost::VirtualPlatform::Reset();
        scripted::Module().pins = std::move(pins);
        library = semhost::ModuleLibrary::FromEntryPoints("probe", &scripted::GetModuleProperties,
                                                          &scripted::MakeModule);
        host = std::make_unique<semhost::Host>(*library);
        host->SetPinCount(audio_pins);
        std::string error;
        instance = host->NewInstance("a", &error);
        ASSERT_NE(instance, nullptr) << error;
    }

    // Runs `body` inside a call of the host to a's GUI (Side::Gui) or audio
    // object; the object's hook for that side is replaced.
    void Inside(semhost::Side side, const std::function<void(scripted::Object&)>& body) {
        const int32_t call = side == semhost::Side::Gui ? kInsideCall : OP_MESSAGE;
        auto hook = [body, call](scripted::Object& object, int32_t opcode, int32_t, int32_t, void*,
                                 float) {
            if (opcode == call) body(object);
            return 0;
        };
        if (side == semhost::Side::Gui) {
            scripted::Module().gui_hook = hook;
            host->GuiCall(*instance, call, 0, 0, nullptr, 0.0f);
        } else {
            scripted::Module().audio_hook = hook;
            host->AudioCall(*instance, call, 0, 0, nullptr, 0.0f);
        }
    }

    // The host's answer to one request sent from inside a call to that side.
    int32_t SendFrom(semhost::Side side, int32_t opcode, int32_t index = 0, int32_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f) {
        int32_t answer = -12345;
        Inside(side, [&](scripted::Object& object) {
            answer = scripted::Send(object, opcode, index, value, ptr, opt);
        });
        return answer;
    }

    // The host's calls to the GUI object with `opcode`, in order.
    std::vector<semhost::LogEntry> GuiCalls(int32_t opcode) const {
        std::vector<semhost::LogEntry> calls;
        for (const auto& e : host->Log()) {
            if (e.kind == semhost::LogKind::Call && e.side == semhost::Side::Gui &&
                e.opcode == opcode)
                calls.push_back(e);
        }
        return calls;
    }

    std::vector<std::string> FlagTexts() const {
        std::vector<std::string> texts;
        for (const auto& f : host->Flags()) texts.push_back(f.message);
        return texts;
    }

    std::unique_ptr<semhost::ModuleLibrary> library;
    std::unique_ptr<semhost::Host> host;
    semhost::Instance* instance = nullptr;
};

}  // namespace setest
