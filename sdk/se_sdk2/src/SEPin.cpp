#include "se_sdk2/SEPin.h"

#include <cstring>

#include "se_sdk2/SEModule_base.h"
#include "se_sdk2/se_checks.h"

namespace {
constexpr const char* kSource = "SEPin";
}

void SEPin::Init(SEModule_base* module, int32_t index, int32_t datatype, void* variable) {
    m_module = module;
    m_index = index;
    m_datatype = datatype;
    m_variable = variable;
    m_status = 0;
    if (variable) {
        // The value lives in the module's variable; the host learnt its
        // address from the description, so nothing is asked here.
        std::memset(m_storage, 0, sizeof m_storage);
        return;
    }
    switch (datatype) {
        case DT_ENUM: {
            const int16_t zero = 0;
            std::memcpy(m_storage, &zero, sizeof zero);
            break;
        }
        case DT_BOOL:
            m_storage[0] = 0;
            break;
        case DT_FSAMPLE: {
            void* buffer = reinterpret_cast<void*>(static_cast<uintptr_t>(
                static_cast<uint32_t>(module->HostCall(HR_GET_PIN_BUFFER, index))));
            std::memcpy(m_storage, &buffer, sizeof buffer);
            break;
        }
        case DT_FLOAT: {
            const float zero = 0.0f;
            std::memcpy(m_storage, &zero, sizeof zero);
            break;
        }
        case DT_INT: {
            const int32_t zero = 0;
            std::memcpy(m_storage, &zero, sizeof zero);
            break;
        }
        default:
            return;  // no inline storage: m_variable stays null
    }
    m_variable = m_storage;
}

void SEPin::TransmitStatus(uint32_t sampleclock, int32_t status) {
    if (!m_module) return;  // unbound pins send nothing
    if (!SE_CHECK(sampleclock >= m_module->SampleClock(), kSource)) return;
    m_module->HostCall(HR_TRANSMIT_PIN_STATUS, m_index, status,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(sampleclock)));
}

void SEPin::SendPinData(void* ptr, int32_t value) {
    if (!m_module) return;
    m_module->HostCall(HR_PIN_DATA, m_index, value, ptr);
}

bool SEPin::QueryHost() {
    if (!m_module) return false;
    return m_module->HostCall(HR_PIN_QUERY, m_index) != 0;
}

float SEPin::GetSample() {
    if (!SE_CHECK(m_datatype == DT_FSAMPLE, kSource)) return 0.0f;
    if (!m_module || !m_variable) return 0.0f;
    // Both requests go out in this order: the buffer's start clock, then now.
    const uint32_t start = static_cast<uint32_t>(m_module->HostCall(HR_GET_BUFFER_CLOCK, m_index));
    const uint32_t now = m_module->SampleClock();
    const float* buffer;
    std::memcpy(&buffer, m_variable, sizeof buffer);
    if (!buffer) return 0.0f;
    return buffer[now - start];
}

float* SEPin::Buffer() const {
    if (m_datatype != DT_FSAMPLE || !m_variable) return nullptr;
    float* buffer;
    std::memcpy(&buffer, m_variable, sizeof buffer);
    return buffer;
}

void SEPin::OnStatusChange(int32_t status) {
    m_status = status;
    if (m_module) m_module->OnPinStatusChange(this);
    // Status 1 is an event, delivered once to the hook; it is not a state.
    if (status == 1) m_status = 0;
}
