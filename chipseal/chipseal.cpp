#include "chipseal.h"

// A fixed avalanche mix: every input bit affects every output bit.
// No tables, no key, no state.
extern "C" uint32_t EncryptUID(uint32_t uid)
{
    uint32_t x = uid ^ 0x5A17C3E9u;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}
