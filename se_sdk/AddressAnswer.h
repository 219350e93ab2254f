// How an address comes back as the answer to a request or an opcode (the
// buffer of HOST_GET_PIN_BUFFER, the record of MOD_GET_PROCESS_INFO): the
// one rule the framework, our host and the tests' fake host all follow.
//
// On 32-bit targets the address is the int32 result itself and the pointer
// argument is not used. On 64-bit targets (our own form, so that the same
// code runs natively) an address does not fit the result: the asker passes
// a pointer-sized slot as the pointer argument, the answerer writes the
// address into it and answers 1, or answers 0 and writes nothing when no
// slot was given.
#pragma once

#include <cstdint>
#include <cstring>

namespace se {

// True where the address travels in the result.
constexpr bool kAddressInResult = UINTPTR_MAX == 0xFFFFFFFFu;

// The answerer's side: the result that hands `address` back, written into
// `slot` where the target needs one.
inline int32_t AnswerAddress(const void* address, void* slot) {
#if UINTPTR_MAX == 0xFFFFFFFFu
    (void)slot;
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(address));
#else
    if (!slot) {
        return 0;
    }
    std::memcpy(slot, &address, sizeof address);
    return 1;
#endif
}

// The asker's side: `ask(ptr)` makes the request with `ptr` as its pointer
// argument and returns the result; the address answered, or null.
template <typename T, typename Ask>
T* AskAddress(Ask&& ask) {
#if UINTPTR_MAX == 0xFFFFFFFFu
    return reinterpret_cast<T*>(static_cast<uintptr_t>(static_cast<uint32_t>(ask(nullptr))));
#else
    T* address = nullptr;
    ask(static_cast<void*>(&address));
    return address;
#endif
}

}  // namespace se
