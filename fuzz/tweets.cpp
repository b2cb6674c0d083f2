// Fuzzes the tweet search parser: any bytes in, a record out, never a crash or a leak.
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto text = fuzz::asText(data, size);
    fuzz::consume(ServiceParsers::parseTweets(text));
    return 0;
}
