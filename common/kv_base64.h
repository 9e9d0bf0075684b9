#pragma once
// Base64 over zero-terminated byte strings, as the discovery datagrams carry device names.
//
// The encoder always pads. The decoder is deliberately lenient because peers rely on it: it
// drops one trailing "/", pads a short last group with "=", and reads characters outside the
// alphabet as 0. A group ending in "==" still yields two bytes (the second 0), and the stored
// length counts one byte more than was written so that callers copy the terminating zero too.
// Callers size the buffers: the encoder writes 4 characters per started group of 3 bytes plus a
// terminating zero; the decoder writes 3 bytes per group of 4 characters (at most 768 bytes).
#include <cstddef>

extern "C" {

// Characters the encoder writes for length bytes, the terminating zero included.
inline constexpr size_t kv_base64_encoded_size(size_t length) { return (length + 2) / 3 * 4 + 1; }

// 0; -1 when bytes or out is missing or length is negative.
int kv_base64_encode(const unsigned char* bytes, int length, char* out);
// 0; -1 when text is missing or is (or would be after padding) 1024 characters or longer.
// out must hold 768 bytes; *outLength (when given) receives the bytes written plus 1.
int kv_base64_decode(const char* text, unsigned char* out, int* outLength);
// Appends at most count characters of src to the end of dst and always zero-terminates dst.
int kv_strcat(char* dst, const char* src, int count);

}
