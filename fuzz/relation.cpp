// Fuzzes the related movies parser: any bytes in, a record out, never a crash or a leak.
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto text = fuzz::asText(data, size);
    fuzz::consume(ServiceParsers::parseRelation(text, size ? std::to_string(data[0]) : "1"));
    return 0;
}
