#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Turns a chip's 32-bit UID into the value stored in the factory block.
// Pure function of its argument: same UID, same value, in every program and thread.
__attribute__((visibility("default"))) uint32_t EncryptUID(uint32_t uid);

#ifdef __cplusplus
}
#endif
