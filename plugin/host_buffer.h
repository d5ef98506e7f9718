#pragma once
#include <cstdint>

// Hands `text` to memory the host supplies, by the one size rule of every
// string query: when `*size` (the host's count of bytes) is less than the
// text's length, the length is stored in `*size`, the memory is left alone and
// the answer is -1. Otherwise the first `*size` bytes are zeroed, the text and
// its terminating zero are copied to the start, and the answer is the length.
// A size equal to the length is accepted: the host then owes the byte after
// the counted ones for the terminating zero. The host's pointers are checked
// first: a null `size` answers -1 with nothing read or written; a null
// `memory` answers -1 with the length stored in `*size`, whatever it held,
// and nothing written.
int32_t CopyToHostBuffer(const char* text, char* memory, int32_t* size);
