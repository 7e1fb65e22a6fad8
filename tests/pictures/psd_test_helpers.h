#pragma once
// A byte builder of PSD documents for the reader's tests and its fuzzer.

#include <cstdint>
#include <string>
#include <vector>

namespace psd_test {

using Bytes = std::vector<std::uint8_t>;

void U16(Bytes& b, unsigned v);
void U32(Bytes& b, std::uint32_t v);
void Text(Bytes& b, const char* s);

/// A document: header fields, the three sections and the image data as given.
struct Doc {
    std::string signature = "8BPS";
    unsigned channels = 3, depth = 8, mode = 3;
    std::uint32_t width = 2, height = 2;
    Bytes colorData, resources, layers;
    unsigned compression = 0;
    Bytes data;
};

Bytes Build(const Doc& d);

}  // namespace psd_test
