// The records and codes exchanged with the host (module interface version 2).
//
// Everything here is part of the binary boundary: little-endian, 32-bit
// pointers, cdecl function words. Sizes and offsets are checked below, so a
// change that moves a field does not compile. The stand-in host includes only
// this header (and se_abi.h) of the framework.
#pragma once

#include <cstddef>
#include <cstdint>

#include "se_sdk2/se_abi.h"

// ---------------------------------------------------------------------------
// Host callback: one per instance, serving both of its objects.
//   record  address of the calling object's SEAudioStruct or SEGuiStruct;
//           the host tells the caller by it
//   opcode  HR_ code (audio side) or GHR_ code (GUI side)
//   index   as a rule a pin index
//   value   request-specific integer
//   ptr     request-specific pointer
//   opt     a float passed as a float (GUI float pin values; 0.0 on the audio side)
// Returns a signed 32-bit result whose meaning depends on the request.
typedef int32_t(SE_CDECL* SEHostCallback)(void* record, int32_t opcode, int32_t index,
                                          int32_t value, void* ptr, float opt);

// Four-character magics, read as little-endian words.
enum : int32_t {
    SE_MAGIC_AUDIO = 0x5345504C,  // 'SEPL': bytes 4C 50 45 53
    SE_MAGIC_GUI = 0x5345504D,    // 'SEPM': bytes 4D 50 45 53
    SE_RECORD_VERSION = 1,
};

// ---------------------------------------------------------------------------
// Module properties: the host owns the record, getModuleProperties fills it.
enum : int32_t {
    SE_PROPERTY_A = 512,
    SE_PROPERTY_B = 256,
    SE_SDK_VERSION = 2230,
};

struct SEModuleInfo {
    const char* name;     // 0: module name as the host shows it (static text)
    const char* id;       // 4: unique identifier; our modules use the name pointer
    const char* about;    // 8: the maker's web address (static text)
    int32_t property_a;   // 12: 512
    int32_t property_b;   // 16: 256
    int32_t sdk_version;  // 20: 2230, written on every call whatever the index
};

// Object types of makeModule.
enum : int32_t {
    MT_AUDIO = 1,  // Module, derived from SEModule_base; returns its SEAudioStruct
    MT_GUI = 2,    // GuiModule, derived from SEGUI_base; returns its SEGuiStruct
};

// The two exports of every module library (C linkage, cdecl, undecorated).
// getModuleProperties returns 1 when a module exists at index and info was
// filled, else 0; it is a full 32-bit word so a host that reads EAX sees 0/1.
typedef int32_t(SE_CDECL* SEGetModulePropertiesFn)(int32_t index, SEModuleInfo* info);
typedef void*(SE_CDECL* SEMakeModuleFn)(int32_t index, int32_t type, SEHostCallback callback,
                                        void* host_handle);

// ---------------------------------------------------------------------------
// Audio side.

struct SEAudioStruct;
struct SEEvent;

// dispatcher: the host calls it with the record's address and the callback's argument shape.
typedef int32_t(SE_CDECL* SEAudioDispatcherFn)(SEAudioStruct* record, int32_t opcode, int32_t index,
                                               int32_t value, void* ptr, float opt);
// process_function: the object first, then a buffer offset and a sample count.
typedef void(SE_CDECL* SEProcessFn)(void* object, int32_t buffer_offset, int32_t sample_frames);
// event_function: the object (not the record) and the host's event, valid during the call.
typedef void(SE_CDECL* SEEventFn)(void* object, SEEvent* e);

struct SEAudioStruct {
    int32_t magic;                   // 0: 'SEPL'
    int32_t version;                 // 4: 1
    void* host_handle;               // 8: the host handle given to makeModule
    void* object;                    // 12: the SEModule_base that embeds this record
    int32_t reserved0;               // 16: 0
    SEAudioDispatcherFn dispatcher;  // 20: SEModule_base::DispatchEntry
    SEProcessFn process_function;    // 24: code word of the current process function
    SEEventFn event_function;        // 28: SEModule_base::EventEntry
    int32_t reserved1[4];            // 32: 0
};

// Audio dispatcher opcodes (compared as unsigned; any other opcode answers 0).
enum : int32_t {
    OP_OPEN = 0,              // Open(); result 0
    OP_CLOSE = 1,             // Close(), then the object deletes itself; result 1
    OP_SET_SAMPLE_RATE = 2,   // SetSampleRate(opt); result 0
    OP_SET_BLOCK_SIZE = 3,    // SetBlockSize(value); result 0
    OP_DESCRIBE_PIN = 6,      // DescribePin(index, ptr) + patch-store check; 1 if described
    OP_RESERVED_7 = 7,        // never sent by the host: check "false"; result 0
    OP_NOTIFY = 8,            // OnNotify(), then OnNotifyIndex(index) if index > 0; result 0
    OP_RESERVED_10 = 10,      // never sent by the host: check "false"; result 0
    OP_MESSAGE = 12,          // OnMessage(value, index, ptr); result 0
    OP_GET_PROCESS_INFO = 13  // result: address of the library's SEProcessInfo
};

// Audio host requests (sent with SEModule_base::HostCall; unlisted arguments 0).
enum : int32_t {
    HR_PIN_DATA = 0,                   // index pin, value, ptr: the caller's
    HR_PIN_QUERY = 1,                  // index pin; non-zero = true
    HR_GET_SAMPLE_CLOCK = 3,           // result: current sample clock (unsigned)
    HR_TRANSMIT_PIN_STATUS = 4,        // index pin, value status, ptr = sample clock
    HR_GET_PIN_BUFFER = 7,             // index pin; result: address of float samples
    HR_GET_BUFFER_CLOCK = 8,           // index pin; result: clock of the buffer's first sample
    HR_NOTHING_TO_PROCESS = 10,        // sent by a process function with no audio work
    HR_GET_PIN_COUNT = 14,             // result: number of audio-side pins (<= 0: none)
    HR_QUEUE_EVENT = 19,               // ptr = SEEvent living only during the call
    HR_PROCESS_FUNCTION_CHANGED = 22,  // process_function in the record changed
};

// OP_GET_PROCESS_INFO's answer: one record for the whole library.
struct SEProcessInfo {
    int32_t version;       // 0: 1
    int32_t pointer_size;  // 4: 8, the size of a member-function pointer
    void* member_pointer;  // 8: address of the asking object's m_process_function
    int32_t kind;          // 12: 1002
};

enum : int32_t {
    SE_PROCESS_INFO_VERSION = 1,
    SE_MEMBER_POINTER_SIZE = 8,
    SE_PROCESS_INFO_KIND = 1002,
};

// ---------------------------------------------------------------------------
// Pin descriptions.

enum : int32_t {
    DR_IN = 0,
    DR_OUT = 1,
};

enum : int32_t {
    DT_ENUM = 0,     // inline storage: 16-bit item value; GUI side reads a 32-bit int
    DT_BOOL = 4,     // inline storage: one byte; GUI side reads a 32-bit int
    DT_FSAMPLE = 5,  // inline storage: address of the pin's float sample buffer
    DT_FLOAT = 6,    // inline storage: 32-bit float
    DT_INT = 8,      // inline storage: signed 32-bit integer
};

enum : int32_t {
    IO_AUTO_REPEAT = 0x8,         // last description repeats for every further host pin
    IO_PRIVATE = 0x100,           // private to the module
    IO_UI_COMMUNICATION = 0x400,  // GUI pin: no SEPin on the audio side unless IO_UI_DUAL
    IO_UI_DUAL = 0x8000,          // GUI pin that also exists on the audio side
    IO_PATCH_STORE = 0x10000,     // stored with the patch: only on private, output or GUI pins
};

struct SEPinProperties {
    void* variable_address;  // 0: module variable holding the value, or null
    int32_t direction;       // 4: DR_IN or DR_OUT
    int32_t datatype;        // 8: DT_ code
    const char* name;        // 12: pin name (static text)
    int32_t reserved0;       // 16: left as found (zero)
    const char* enum_list;   // 20: DT_ENUM only: "Label=value,..." (static text)
    int32_t flags;           // 24: IO_ flags
    int32_t reserved1;       // 28: left as found (zero)
};

// True when a description gets an SEPin on the audio side.
inline bool SEBelongsOnAudioSide(const SEPinProperties& p) {
    return (p.flags & IO_UI_COMMUNICATION) == 0 || (p.flags & IO_UI_DUAL) != 0;
}

// The patch-store rule: a pin whose value is stored with the patch is
// private, an output or a GUI-communication pin. The framework refuses a
// description that breaks it (SEModule_base.cpp); the validator reports it.
constexpr bool SEPatchStoreAllowed(int32_t flags, int32_t direction) {
    return (flags & IO_PATCH_STORE) == 0 || (flags & IO_PRIVATE) != 0 || direction == DR_OUT ||
           (flags & IO_UI_COMMUNICATION) != 0;
}

// The expression text the framework's check reports when a description breaks
// the rule. Module authors and their tools know the check by this text.
#define SE_PATCH_STORE_RULE_TEXT                                                                 \
    "(((SEPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || (((SEPinProperties*)ptr)->flags " \
    "& IO_PRIVATE) != 0 || ((SEPinProperties*)ptr)->direction == DR_OUT || ( ( "                 \
    "(SEPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0"

// ---------------------------------------------------------------------------
// Time-stamped events, exchanged in both directions.

enum : int32_t {
    ET_PIN_STATUS = 0,      // int_value: new status; ptr_value: audio-side pin index
    ET_DATA = 2,            // int_value: data; low 16 bits of int_value2, signed: extra
    ET_CALL_FUNCTION = 21,  // ptr_value: code word of a member function of the module
};

struct SEEvent {
    uint32_t time_stamp;  // 0: sample clock at which the event is due
    int32_t event_type;   // 4: ET_ code
    int32_t int_value;    // 8: status or data word
    int32_t int_value2;   // 12: ET_DATA extra in its low 16 bits
    void* ptr_value;      // 16: pin index or member-function code word
    int32_t reserved;     // 20: 0 in every event the object builds
};

// ---------------------------------------------------------------------------
// GUI side.

struct SEGuiStruct;

typedef int32_t(SE_CDECL* SEGuiDispatcherFn)(SEGuiStruct* record, int32_t opcode, int32_t index,
                                             int32_t value, void* ptr, float opt);

struct SEGuiStruct {
    int32_t magic;                 // 0: 'SEPM'
    int32_t version;               // 4: 1
    SEGuiDispatcherFn dispatcher;  // 8: SEGUI_base::DispatchEntry
    void* host_handle;             // 12: the host handle, never read by the module
    void* object;                  // 16: the SEGUI_base that embeds this record
    int32_t reserved[5];           // 20: 0
};

// GUI dispatcher opcodes (compared as unsigned; 13 and above answer 0).
enum : int32_t {
    GOP_INITIALISE = 0,      // Initialise(index == 1); result 0
    GOP_CLOSE = 1,           // Close(), then the object deletes itself; result 1
    GOP_OPCODE2 = 2,         // OnOpcode2(index, ptr)
    GOP_OPCODE3 = 3,         // OnOpcode3(ptr, opt, &SEGuiIntPair{index, value})
    GOP_OPCODE4 = 4,         // as 3
    GOP_OPCODE5 = 5,         // as 3
    GOP_OPCODE6 = 6,         // OnOpcode6(value, index, ptr)
    GOP_PIN_CHANGED = 7,     // OnPinValueChanged(&SEGuiPinRef{index, object})
    GOP_OPCODE8 = 8,         // OnOpcode8(ptr)
    GOP_OPCODE9 = 9,         // OnOpcode9(ptr)
    GOP_IDLE = 10,           // OnIdle(); result 0 or 1
    GOP_OPCODE11 = 11,       // OnOpcode11(index)
    GOP_OPCODE12 = 12,       // OnOpcode12(index)
    GOP_LAST = GOP_OPCODE12  // the highest opcode the dispatcher serves
};

// GUI host requests (sent with SEGUI_base::HostCall; unlisted arguments 0).
enum : int32_t {
    GHR_SET_PIN_TEXT = 6,        // index pin, ptr text
    GHR_GET_PIN_TEXT = 7,        // index pin; result: address of the pin's text
    GHR_REQUEST_8 = 8,           // index, value, ptr: the caller's; result passed back
    GHR_GET_PIN_VALUE = 14,      // index pin, ptr 4-byte buffer the host fills
    GHR_SET_PIN_VALUE = 15,      // index pin, value (int pins) or opt (float pins)
    GHR_GET_PIN_WIDE_TEXT = 17,  // 1st: result length; 2nd: value capacity, ptr buffer
    GHR_REQUEST_18 = 18,         // ptr the caller's; result passed back
    GHR_REQUEST_19 = 19,         // ptr the caller's; result passed back
    GHR_QUERY_20 = 20,           // ptr the caller's; non-zero = true
    GHR_SET_IDLE = 22,           // index 1: start opcode-10 calls; 0: stop
};

// Built by the dispatcher for opcodes 3, 4 and 5, for the duration of the call.
struct SEGuiIntPair {
    int32_t first;   // the index argument
    int32_t second;  // the value argument
};

// ---------------------------------------------------------------------------
// Layout checks: the host reads these records by offset. Each field is
// checked for its offset and its size, so a narrower field that padding would
// hide is caught too (tests/sdk/LayoutChecksBite.cmake proves they bite).
#define SE_CHECK_FIELD(record, field, offset, size)                           \
    static_assert(offsetof(record, field) == (offset) &&                      \
                      sizeof(static_cast<record*>(nullptr)->field) == (size), \
                  #record "::" #field " must be " #size " bytes at offset " #offset)
static_assert(sizeof(void*) == 4, "the host interface has 32-bit pointers");
static_assert(sizeof(float) == 4, "opt is a 32-bit IEEE float");

static_assert(sizeof(SEModuleInfo) == 24);
SE_CHECK_FIELD(SEModuleInfo, name, 0, 4);
SE_CHECK_FIELD(SEModuleInfo, id, 4, 4);
SE_CHECK_FIELD(SEModuleInfo, about, 8, 4);
SE_CHECK_FIELD(SEModuleInfo, property_a, 12, 4);
SE_CHECK_FIELD(SEModuleInfo, property_b, 16, 4);
SE_CHECK_FIELD(SEModuleInfo, sdk_version, 20, 4);

static_assert(sizeof(SEAudioStruct) == 48);
SE_CHECK_FIELD(SEAudioStruct, magic, 0, 4);
SE_CHECK_FIELD(SEAudioStruct, version, 4, 4);
SE_CHECK_FIELD(SEAudioStruct, host_handle, 8, 4);
SE_CHECK_FIELD(SEAudioStruct, object, 12, 4);
SE_CHECK_FIELD(SEAudioStruct, reserved0, 16, 4);
SE_CHECK_FIELD(SEAudioStruct, dispatcher, 20, 4);
SE_CHECK_FIELD(SEAudioStruct, process_function, 24, 4);
SE_CHECK_FIELD(SEAudioStruct, event_function, 28, 4);
SE_CHECK_FIELD(SEAudioStruct, reserved1, 32, 16);

static_assert(sizeof(SEProcessInfo) == 16);
SE_CHECK_FIELD(SEProcessInfo, version, 0, 4);
SE_CHECK_FIELD(SEProcessInfo, pointer_size, 4, 4);
SE_CHECK_FIELD(SEProcessInfo, member_pointer, 8, 4);
SE_CHECK_FIELD(SEProcessInfo, kind, 12, 4);

static_assert(sizeof(SEPinProperties) == 32);
SE_CHECK_FIELD(SEPinProperties, variable_address, 0, 4);
SE_CHECK_FIELD(SEPinProperties, direction, 4, 4);
SE_CHECK_FIELD(SEPinProperties, datatype, 8, 4);
SE_CHECK_FIELD(SEPinProperties, name, 12, 4);
SE_CHECK_FIELD(SEPinProperties, reserved0, 16, 4);
SE_CHECK_FIELD(SEPinProperties, enum_list, 20, 4);
SE_CHECK_FIELD(SEPinProperties, flags, 24, 4);
SE_CHECK_FIELD(SEPinProperties, reserved1, 28, 4);

static_assert(sizeof(SEEvent) == 24);
SE_CHECK_FIELD(SEEvent, time_stamp, 0, 4);
SE_CHECK_FIELD(SEEvent, event_type, 4, 4);
SE_CHECK_FIELD(SEEvent, int_value, 8, 4);
SE_CHECK_FIELD(SEEvent, int_value2, 12, 4);
SE_CHECK_FIELD(SEEvent, ptr_value, 16, 4);
SE_CHECK_FIELD(SEEvent, reserved, 20, 4);

static_assert(sizeof(SEGuiStruct) == 40);
SE_CHECK_FIELD(SEGuiStruct, magic, 0, 4);
SE_CHECK_FIELD(SEGuiStruct, version, 4, 4);
SE_CHECK_FIELD(SEGuiStruct, dispatcher, 8, 4);
SE_CHECK_FIELD(SEGuiStruct, host_handle, 12, 4);
SE_CHECK_FIELD(SEGuiStruct, object, 16, 4);
SE_CHECK_FIELD(SEGuiStruct, reserved, 20, 20);

static_assert(sizeof(SEGuiIntPair) == 8);
SE_CHECK_FIELD(SEGuiIntPair, first, 0, 4);
SE_CHECK_FIELD(SEGuiIntPair, second, 4, 4);

#undef SE_CHECK_FIELD
