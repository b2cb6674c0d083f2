#pragma once
// What the media wrappers share: the container kinds, the progress receiver and its answers,
// and the per-stream timing record of a conversion.

#include <cstdint>

// Container kind of an opened file.
enum _MOVIE_TYPE : int {
    MOVIE_TYPE_UNKNOWN = -1,
    MOVIE_TYPE_FLV = 1,
    MOVIE_TYPE_MP4 = 2,
};

// Answers to a progress report.
enum _PROGRESS_ANSWER : int {
    PROGRESS_ANSWER_CONTINUE = 0,
    PROGRESS_ANSWER_CANCEL = -1,
    PROGRESS_ANSWER_PAUSE = -2,  // ask again after a while, with the same fraction
};

// Receives the fraction of a conversion done (0.0 to 1.0) on the converting thread.
class FFmpegWrapperDelegate {
public:
    virtual ~FFmpegWrapperDelegate() = default;
    virtual int updateProgress(float progress) {
        (void)progress;
        return PROGRESS_ANSWER_CONTINUE;
    }
};

// Timing of one input stream during a conversion, in microseconds.
struct FFmpegStreamInfo {
    static constexpr int64_t kNoValue = INT64_MIN;  // the library's "no time stamp"
    int64_t nextPts = kNoValue;  // expected time of the next decoded data
    int64_t pts = 0;             // time of the data being decoded
};
