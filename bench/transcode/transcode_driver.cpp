// Converts one file the way a download is converted, and says which bit rates it chose so
// that the comparison run can give ffmpeg the same ones.

#include <cstdio>
#include <string>

#include "engine/FFmpeg/FFmpegOutputFormat.h"
#include "engine/FFmpeg/FFmpegWrapper.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

int main(int argc, char** argv) {
    // The "--rates" form only prints the chosen rates and never encodes; both forms need two
    // arguments after the program name, so the single argc < 3 check covers each.
    const bool ratesOnly = argc > 1 && std::string(argv[1]) == "--rates";
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT.mp4 [ENCODE_TYPE] | --rates INPUT\n", argv[0]);
        return 2;
    }
    const std::string inputPath = ratesOnly ? argv[2] : argv[1];
    // In the "--rates" form the type is always "mp4", so the requested video rate below is 0.
    const std::string encodeType = !ratesOnly && argc > 3 ? argv[3] : "mp4";
    FFmpegWrapper wrapper;
    FFmpegInputFormat* input = wrapper.inputFormatWithLoadFile(inputPath);
    if (!input) {
        std::fprintf(stderr, "could not open %s\n", inputPath.c_str());
        return 1;
    }
    // Requested video rate: 1,000,000 for "mp4_normal", 2,000,000 for "mp4_high", 0 for any other
    // type; videoBitRate combines it with the input's own rate.
    int64_t given = encodeType == "mp4_normal" ? 1000000 : encodeType == "mp4_high" ? 2000000 : 0;
    // An input with no video stream gives an input rate of 0, and one with no audio stream prints
    // an audio rate of 0.
    int64_t inputVideoRate = input->videoCodecContext() ? input->videoCodecContext()->bit_rate : 0;
    int audioRate = input->audioCodecContext()
                        ? FFmpegOutputFormat::audioBitRate(input->audioCodecContext()->sample_rate,
                                                           input->audioCodecContext()->ch_layout.nb_channels)
                        : 0;
    std::printf("video_bit_rate=%lld audio_bit_rate=%d\n",
                static_cast<long long>(FFmpegOutputFormat::videoBitRate(given, inputVideoRate)), audioRate);
    // Flushed before the long encode so a reader on a pipe gets the rates line at once rather than
    // when the program ends.
    std::fflush(stdout);
    if (ratesOnly) return 0;
    int code = wrapper.encode(argv[2], encodeType);
    std::printf("result=%d\n", code);
    // Any nonzero encode code becomes exit 1, the same as an unopenable input; a usage error is
    // exit 2.
    return code == 0 ? 0 : 1;
}
