// Audio and GUI objects of the tests' own: they describe what a test gives
// them and log every hook call to Calls(), so a test sees what the framework
// routed where.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "SdkFixture.h"

// Turns hook calls into lines of text and supplies an audio object that appends them to Calls(), a
// log that outlives the object, so even its destruction can be checked. A test fills descriptions
// first, because DescribePin answers from that vector, then holds the object in Opened, which
// sends OP_CLOSE once, by hand or at scope end. Arguments are joined by a comma without a space:
// Call("OnMessage", 22, 11) gives "OnMessage(22,11)".
template <typename... Args>
std::string Call(const char* name, Args... args) {
    std::ostringstream text;
    text << name << "(";
    const char* separator = "";
    ((text << separator << args, separator = ","), ...);
    text << ")";
    return text.str();
}

class ProbeModule : public SEModule_base {
public:
    explicit ProbeModule(SEHostCallback callback = &RecordingHost::Callback,
                         void* host_handle = nullptr)
        : SEModule_base(callback, host_handle) {}
    ~ProbeModule() override { Calls().push_back("~ProbeModule"); }

    bool DescribePin(int32_t index, SEPinProperties* properties) override {
        // Logged before the range check, so refused indexes appear in asked too.
        asked.push_back(index);
        // With one description only index 0 passes; a refused index leaves the caller's record
        // untouched.
        if (index < 0 || index >= static_cast<int32_t>(descriptions.size())) return false;
        *properties = descriptions[index];
        return true;
    }
    void OnPinStatusChange(SEPin* pin) override {
        Calls().push_back(Call("OnPinStatusChange", pin->GetIndex(), pin->GetStatus()));
    }
    void Close() override { Calls().push_back("Close()"); }
    void OnNotify() override { Calls().push_back("OnNotify()"); }
    void OnNotifyIndex(int32_t index) override { Calls().push_back(Call("OnNotifyIndex", index)); }
    void OnDataEvent(uint32_t time_stamp, int32_t data, int16_t extra) override {
        Calls().push_back(Call("OnDataEvent", time_stamp, data, extra));
    }
    void OnMessage(int32_t value, int32_t index, void* ptr) override {
        Calls().push_back(Call("OnMessage", value, index, ptr));
    }

    // Named by ET_CALL_FUNCTION events in the tests.
    void Poke() { Calls().push_back("Poke()"); }
    // Virtual, unlike Poke, so a call through a pointer to this member reaches the override in
    // OverridingProbe.
    virtual void Nudge() { Calls().push_back("ProbeModule::Nudge()"); }

    void SE_CDECL OtherProcess(int32_t, int32_t) {}

    SEPin* Pins() { return m_pins; }
    // The address of the member, not its value, so a test can tell the member from a copy of it.
    const void* ProcessFunctionMember() const { return &m_process_function; }

    std::vector<SEPinProperties> descriptions;
    std::vector<int32_t> asked;  // every index DescribePin was asked for
};

class OverridingProbe : public ProbeModule {
public:
    using ProbeModule::ProbeModule;
    void Nudge() override { Calls().push_back("OverridingProbe::Nudge()"); }
};

// Owns an audio object until the test closes it: OP_CLOSE through the record.
template <typename M>
class Opened {
public:
    explicit Opened(M* object) : m_object(object) {}
    ~Opened() { Close(); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    M* operator->() const { return m_object; }
    M* get() const { return m_object; }
    SEAudioStruct* record() const { return m_object->AudioStruct(); }
    // A second call answers -1 and sends nothing, which keeps the destructor from closing twice.
    // The pointer is dropped because the object deletes itself on OP_CLOSE; record() and
    // operator-> must not be used afterwards.
    int32_t Close() {
        if (!m_object) return -1;
        int32_t result = Send(m_object->AudioStruct(), OP_CLOSE);
        m_object = nullptr;
        return result;
    }

private:
    M* m_object;
};

inline SEPinProperties Description(int32_t datatype, int32_t flags, void* variable = nullptr,
                                   int32_t direction = DR_IN) {
    SEPinProperties p{};
    p.variable_address = variable;
    p.direction = direction;
    p.datatype = datatype;
    // A literal, so the pointer stays valid in every copy of the record.
    p.name = "pin";
    p.flags = flags;
    return p;
}
