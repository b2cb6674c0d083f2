/*
 * Runs one conversion from an opened input to a prepared output with the FFmpeg libraries.
 * transcode() reads packets in a loop and hands each to decode(), which feeds the stream's decoder
 * and pulls its frames through receiveVideoFrames or receiveAudioFrames. Each frame goes through
 * encode(): pictures are fitted to the output's frame count, converted with swscale where needed
 * and encoded here, while samples are resampled into a FIFO and cut into encoder-sized frames for
 * the separate audio encoder object. Times are carried in microseconds after startTime_, and the
 * members framePicture_ and decodedAudio_ carry the frame to encode, null meaning flush. After the
 * loop the decoders are drained, the encoders flushed, the trailer written and the file closed.
 */
#include "engine/FFmpeg/FFmpegTranscode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

#include "engine/FFmpeg/FFmpegAudioEncoder.h"
#include "engine/FFmpeg/FFmpegInputFormat.h"
#include "engine/FFmpeg/FFmpegOutputFormat.h"
#include "platform/foundation/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// The common time base for stream times here: each input time stamp is rescaled from its stream's
// time base into microseconds.
constexpr AVRational kMicroseconds{1, 1000000};

bool sameLayout(const AVChannelLayout& a, const AVChannelLayout& b) {
    // av_channel_layout_compare returns 0 for equal layouts, hence the negation.
    if (!av_channel_layout_compare(&a, &b)) return true;
    // Uncompressed inputs often leave the channel order unsaid; the count is what matters.
    return (a.order == AV_CHANNEL_ORDER_UNSPEC || b.order == AV_CHANNEL_ORDER_UNSPEC) && a.nb_channels == b.nb_channels;
}

}  // namespace

// The default sleep and packet reader can be replaced through setPauseSleep and setPacketReader.
// Any of the three allocations below may fail; transcode() checks all three and returns
// kOutputNotOpened when one is null.
FFmpegTranscode::FFmpegTranscode()
    : pauseSleep_([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }),
      packetReader_([](AVFormatContext* ctx, AVPacket* pkt) { return av_read_frame(ctx, pkt); }) {
    packet_ = av_packet_alloc();
    encodedPacket_ = av_packet_alloc();
    decodedFrame_ = av_frame_alloc();
}

FFmpegTranscode::~FFmpegTranscode() {
    av_packet_free(&packet_);
    av_packet_free(&encodedPacket_);
    av_frame_free(&decodedFrame_);
    av_frame_free(&scaledPicture_);
    audioEncoder_.reset();
    if (fifoAudio_) av_audio_fifo_free(fifoAudio_);
    sws_freeContext(scaler_);
    swr_free(&resampler_);
    if (convertedSamples_) {
        // av_samples_alloc_array_and_samples puts all planes in one buffer held by the first
        // pointer, so that buffer is freed before the pointer array itself.
        av_freep(&convertedSamples_[0]);
        av_freep(&convertedSamples_);
    }
}

FFmpegTranscode::FrameFit FFmpegTranscode::fitVideoFrame(double sync, int64_t outputPts, int frameNumber,
                                                         bool variableFrameRate) {
    // Worked example for a constant rate: sync 10.0 and outputPts 8 give delta 2.0, above 1.1, so
    // count is 2 and the picture is written as frames 8 and 9. A delta of -1.5 drops the picture;
    // anything from -1.1 to 1.1 writes it once.
    double delta = sync - static_cast<double>(outputPts);
    long count = 1;
    if (delta < -1.1) {
        count = 0;
    } else if (variableFrameRate) {
        // With a variable rate no picture is repeated: a delta of -0.7 drops it, while a delta of
        // 0.8 moves outputPts forward to the rounded sync instead, leaving a gap in the frame
        // numbers.
        if (delta <= -0.6)
            count = 0;
        else if (delta > 0.6)
            outputPts = lrintf(static_cast<float>(sync));
    } else if (delta > 1.1) {
        count = lrintf(static_cast<float>(std::min(delta, static_cast<double>(INT_MAX))));
    }
    // Keeps frameNumber plus count within INT_MAX; at frameNumber INT_MAX the count becomes 0 and
    // the picture is dropped.
    count = std::min<long>(count, static_cast<long>(INT_MAX) - frameNumber);
    return FrameFit{static_cast<int>(count), outputPts};
}

int64_t FFmpegTranscode::inputStart(FFmpegInputFormat* input) {
    // The earlier of the two streams' starts is the output's time 0, so both keep their
    // distance and neither opens with a still picture or silence the input does not have.
    int64_t start = INT64_MAX;
    // Example: video starting at 0.5 s and audio at 0.3 s give a start of 300000 µs. Streams
    // without a known start are skipped, and with none known the start is 0.
    for (AVStream* st : {input->videoStream(), input->audioStream()})
        if (st && st->start_time != AV_NOPTS_VALUE)
            start = std::min(start, av_rescale_q(st->start_time, st->time_base, kMicroseconds));
    return start == INT64_MAX ? 0 : start;
}

int64_t FFmpegTranscode::sinceStart(int64_t time) const {
    // Time stamps are outside input: a wild one saturates rather than wraps.
    int64_t elapsed;
    // The builtin reports signed overflow instead of wrapping: a positive overflow gives
    // INT64_MAX, a negative one 0, matching the floor of 0 for earlier times.
    if (__builtin_sub_overflow(time, startTime_, &elapsed)) return time > startTime_ ? INT64_MAX : 0;
    return std::max<int64_t>(elapsed, 0);
}

// Blocks the conversion while the delegate answers pause, asking again after each kPauseInterval;
// the first other answer (go on or cancel) is returned.
int FFmpegTranscode::askDelegate(float fraction) {
    int answer = delegate_->updateProgress(fraction);
    while (answer == PROGRESS_ANSWER_PAUSE) {
        pauseSleep_(kPauseInterval);
        answer = delegate_->updateProgress(fraction);
    }
    return answer;
}

int FFmpegTranscode::transcode(FFmpegInputFormat* input, FFmpegOutputFormat* output) {
    // The three buffers come from the constructor and may be null if allocation failed.
    if (!input || !output || !input->inputFormatContext() || !output->outputFormatContext() || !packet_ ||
        !encodedPacket_ || !decodedFrame_) {
        foundation::logLine("Invalid output format parameters");
        return kOutputNotOpened;
    }
    AVFormatContext* out = output->outputFormatContext();
    AVFormatContext* in = input->inputFormatContext();
    const bool needsFile = !(out->oformat->flags & AVFMT_NOFILE);
    if (needsFile) {
        // The "file:" prefix makes avio_open use the local file protocol for the path, whatever
        // else the name contains.
        std::string url = "file:" + output->filePath();
        if (avio_open(&out->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) {
            foundation::logLine("Invalid output format parameters");
            return kOutputNotOpened;
        }
    }
    // Per-run state is reset here, so one object can run several conversions in turn.
    output->setPts(0);
    input->initStreamInfo();
    writeFailed_ = false;
    audioSamplesSent_ = 0;
    audioStarted_ = false;
    progressDuration_ = 0;
    startTime_ = inputStart(input);
    // The FIFO is rebuilt each run because its sample format and channel count come from this
    // output's audio encoder; 1024 is only the starting size, as writes grow it.
    if (fifoAudio_) {
        av_audio_fifo_free(fifoAudio_);
        fifoAudio_ = nullptr;
    }
    if (output->isAudioStream() && !(fifoAudio_ = av_audio_fifo_alloc(output->audioCodecContext()->sample_fmt,
                                                                     output->audioCodecContext()->ch_layout.nb_channels, 1024)))
        foundation::logLine("fifo error");

    // The header has to be written before any packet; the muxer may change the streams' time bases
    // here, which writeEncoded and writeAudioPackets account for.
    int ret = avformat_write_header(out, nullptr);
    if (ret < 0) {
        foundation::logf("avformat_write_header - %d", ret);
        if (needsFile) avio_closep(&out->pb);
        return kWriteFailed;
    }
    const double duration = input->duration();
    if (output->isAudioStream()) audioEncoder_ = std::make_unique<FFmpegAudioEncoder>(output->audioCodecContext());

    bool cancelled = false;
    bool readFailed = false;
    // Reading starts at the output's time 0, so progress starts at 0 s.
    readTime_ = startTime_;
    for (;;) {
        ret = packetReader_(in, packet_);
        // EAGAIN from the reader means no packet yet, so it is simply asked again.
        if (ret == AVERROR(EAGAIN)) continue;
        if (ret < 0) {
            // A failing file system fails the conversion, whatever the demuxer made of it (an
            // I/O error may surface as the end). Data the demuxer finds invalid ends the
            // movie where the damage starts, as the end of the file would: what came before
            // is a whole, playable movie, and no retry would read the file differently.
            if (in->pb && in->pb->error < 0 && in->pb->error != AVERROR_EOF) {
                foundation::logf("av_read_frame - %d, read error %d", ret, in->pb->error);
                readFailed = true;
            } else if (ret == AVERROR_INVALIDDATA) {
                foundation::logf("av_read_frame - invalid data after %.3f s; the movie ends there",
                                 static_cast<double>(sinceStart(readTime_)) / 1000000.0);
            } else if (ret != AVERROR_EOF) {
                foundation::logf("av_read_frame - %d", ret);
                readFailed = true;
            }
            break;
        }
        // Packets of streams with no stream info are released unread.
        FFmpegStreamInfo* r = input->getStreamInfo(packet_->stream_index);
        if (!r) {
            av_packet_unref(packet_);
            continue;
        }
        // The first packet of a stream seeds the prediction from the stream's current time. A
        // packet with a dts sets both, in microseconds; one without keeps the predicted time.
        if (r->nextPts == FFmpegStreamInfo::kNoValue) r->nextPts = r->pts;
        if (packet_->dts != AV_NOPTS_VALUE) {
            AVStream* st = in->streams[packet_->stream_index];
            r->pts = r->nextPts = av_rescale_q(packet_->dts, st->time_base, kMicroseconds);
        }
        // Progress follows the reading, never the decoded pictures: threaded decoding hands
        // those out several packets late, and the two streams would pull the time to and fro.
        readTime_ = std::max(readTime_, r->pts);
        // Every packet that is not from the video stream is handled as audio; other streams were
        // already skipped above.
        const bool isVideo = packet_->stream_index == input->videoStreamIndex();
        if ((isVideo && output->isVideoStream()) || (!isVideo && output->isAudioStream()))
            decode(input, output, packet_);
        av_packet_unref(packet_);
        // Packets the audio encoder has finished by now are written after every input packet, so
        // audio keeps pace with the video in the muxer's interleaving.
        if (audioEncoder_) writeAudioPackets(output);
        if (writeFailed_) break;

        // Reported once per whole second of media, only forwards, and only when the whole is known.
        float t = static_cast<float>(sinceStart(readTime_) / 1000000);
        if (delegate_ && duration > 0 && t > progressDuration_) {
            progressDuration_ = t;
            // The clamp keeps the fraction between 0 and 1 when reading runs past the declared
            // duration.
            float fraction = std::clamp(static_cast<float>(progressDuration_ / duration), 0.0f, 1.0f);
            if (askDelegate(fraction) == PROGRESS_ANSWER_CANCEL) {
                cancelled = true;
                break;
            }
        }
    }

    // Pictures and samples the decoders still hold belong to a complete file.
    if (!cancelled && !writeFailed_) {
        if (input->isVideoStream() && output->isVideoStream()) drainDecoder(input, output, kEncodeVideo);
        if (input->isAudioStream() && output->isAudioStream()) drainDecoder(input, output, kEncodeAudio);
    }
    // Each encoder is flushed once, at the end: a flushed encoder takes nothing more.
    if (!writeFailed_ && input->isVideoStream() && output->isVideoStream()) {
        // A null picture makes encodeVideo send the end to the video encoder and write what it
        // still holds.
        framePicture_ = nullptr;
        encode(input, output, kEncodeVideo);
    }
    if (!writeFailed_ && input->isAudioStream() && output->isAudioStream()) {
        // A null block of samples makes encodeAudio flush the resampler, encode the FIFO's rest
        // and finish the audio encoder.
        decodedAudio_ = nullptr;
        encode(input, output, kEncodeAudio);
    }

    if (audioEncoder_) {
        // Also after a failure: the encoder's thread ends before the encoder goes.
        audioEncoder_->finish();
        writeAudioPackets(output);
        audioEncoder_.reset();
    }
    // The trailer is written after a cancel as well, so the muxer finishes the container with what
    // was written up to the cancel.
    if ((ret = av_write_trailer(out)) < 0) {
        foundation::logf("av_write_trailer - %d", ret);
        writeFailed_ = true;
    }
    // This final report ignores the delegate's answer; there is nothing left to pause or cancel.
    if (delegate_) delegate_->updateProgress(1.0f);
    if (needsFile && (ret = avio_closep(&out->pb)) < 0) {
        foundation::logf("avio_close - %d", ret);
        writeFailed_ = true;
    }
    // A cancel outranks a write failure, which outranks a read failure.
    if (cancelled) return kCancelled;
    if (writeFailed_) return kWriteFailed;
    if (readFailed) return kReadFailed;
    return kConverted;
}

int FFmpegTranscode::decode(FFmpegInputFormat* input, FFmpegOutputFormat* output, AVPacket* packet) {
    const bool isVideo = packet->stream_index == input->videoStreamIndex();
    AVCodecContext* dec = isVideo ? input->videoCodecContext() : input->audioCodecContext();
    int ret = avcodec_send_packet(dec, packet);
    // After the decoder's waiting frames are taken, the same packet is sent once more; a second
    // refusal loses it.
    if (ret == AVERROR(EAGAIN)) {
        // The decoder wants its output taken first.
        isVideo ? receiveVideoFrames(input, output, false) : receiveAudioFrames(input, output);
        ret = avcodec_send_packet(dec, packet);
    }
    if (ret < 0) return 0;  // a broken packet is lost; the conversion goes on
    // Frames that follow a packet pass fromPacket true, so a packet that yields no picture is
    // logged as held back.
    isVideo ? receiveVideoFrames(input, output, true) : receiveAudioFrames(input, output);
    return 0;
}

int FFmpegTranscode::drainDecoder(FFmpegInputFormat* input, FFmpegOutputFormat* output, int kind) {
    AVCodecContext* dec = kind == kEncodeVideo ? input->videoCodecContext() : input->audioCodecContext();
    if (!dec || !avcodec_is_open(dec)) return 0;
    // Sending the end already decodes the first packet the decoder holds and answers that
    // packet's error when it is broken: the drain has begun all the same, and the packets
    // behind it are good. Which held packet comes first depends on the decoder's threads.
    // (A decoder drained before answers the end at once.)
    avcodec_send_packet(dec, nullptr);
    // fromPacket false: an empty drain logs nothing.
    kind == kEncodeVideo ? receiveVideoFrames(input, output, false) : receiveAudioFrames(input, output);
    return 0;
}

int FFmpegTranscode::receiveFrame(AVCodecContext* decoder) {
    // A broken packet surfaces here when the decoder runs on several threads, or holds
    // pictures back for reordering: the frames behind it are still good, so the loss is that
    // one packet. A decoder that keeps failing ends the run after a while.
    for (int failures = 0;; ++failures) {
        int ret = avcodec_receive_frame(decoder, decodedFrame_);
        // Any nonzero result ends the callers' loops; after 64 logged errors in a row the 65th is
        // returned as it stands.
        if (ret >= 0 || ret == AVERROR(EAGAIN) || ret == AVERROR_EOF || failures >= kDecodeFailureLimit) return ret;
        foundation::logf("decode error - %d", ret);
    }
}

int FFmpegTranscode::receiveVideoFrames(FFmpegInputFormat* input, FFmpegOutputFormat* output, bool fromPacket) {
    AVCodecContext* dec = input->videoCodecContext();
    AVStream* st = input->videoStream();
    FFmpegStreamInfo* r = input->getStreamInfo(input->videoStreamIndex());
    bool gotPicture = false;
    // The loop stops as soon as a write has failed, leaving further frames in the decoder.
    while (!writeFailed_ && receiveFrame(dec) == 0) {
        gotPicture = true;
        // The picture's own time: with threaded decoding, pictures come out several packets
        // after their own.
        if (decodedFrame_->best_effort_timestamp != AV_NOPTS_VALUE)
            r->pts = av_rescale_q(decodedFrame_->best_effort_timestamp, st->time_base, kMicroseconds);
        else if (r->nextPts != FFmpegStreamInfo::kNoValue)
            r->pts = r->nextPts;
        int64_t step = 0;
        // Example: a frame rate of 25/1 with ticks_per_frame 2 and a parser's repeat_pict of 1
        // gives 1000000 * 1 * 2 / 25 / 2 = 40000 µs; without the parser ticks equals ticksPerFrame
        // and the step is the same here.
        if (dec->framerate.num != 0 && dec->framerate.den != 0) {
            AVCodecParserContext* parser = av_stream_get_parser(st);
            int ticksPerFrame = std::max(dec->ticks_per_frame, 1);
            int ticks = parser ? parser->repeat_pict + 1 : ticksPerFrame;
            step = int64_t{1000000} * dec->framerate.den * ticks / dec->framerate.num / ticksPerFrame;
        } else if (st->avg_frame_rate.num != 0 && st->avg_frame_rate.den != 0) {
            step = av_rescale_q(1, av_inv_q(st->avg_frame_rate), kMicroseconds);
        } else if (decodedFrame_->pkt_duration > 0) {
            step = av_rescale_q(decodedFrame_->pkt_duration, st->time_base, kMicroseconds);
        }
        r->nextPts = r->pts + step;
        // framePicture_ points at the decoded frame only while encode runs, so a null there keeps
        // its meaning of flushing the encoder.
        framePicture_ = decodedFrame_;
        encode(input, output, kEncodeVideo);
        framePicture_ = nullptr;
        av_frame_unref(decodedFrame_);
    }
    // The decoder holds the first pictures back; nothing goes to the encoder for them (an
    // empty picture there would end its stream for good).
    if (fromPacket && !gotPicture) foundation::debugLine("Discard.");
    return 0;
}

int FFmpegTranscode::receiveAudioFrames(FFmpegInputFormat* input, FFmpegOutputFormat* output) {
    AVCodecContext* dec = input->audioCodecContext();
    FFmpegStreamInfo* r = input->getStreamInfo(input->audioStreamIndex());
    while (!writeFailed_ && receiveFrame(dec) == 0) {
        // Audio time comes from the running prediction, one block after the other.
        if (r->nextPts != FFmpegStreamInfo::kNoValue) r->pts = r->nextPts;
        if (!audioStarted_) {
            // The sound keeps its distance from the picture: a movie whose audio begins 2 s
            // in begins its output audio 2 s in (the container delays the track; the
            // samples themselves follow one another).
            int64_t first = r->pts;
            if (decodedFrame_->best_effort_timestamp != AV_NOPTS_VALUE)
                first = av_rescale_q(decodedFrame_->best_effort_timestamp, input->audioStream()->time_base, kMicroseconds);
            AVCodecContext* enc = output->audioCodecContext();
            if (enc && enc->sample_rate > 0)
                audioSamplesSent_ = av_rescale_q(sinceStart(first), kMicroseconds, AVRational{1, enc->sample_rate});
            audioStarted_ = true;
        }
        // Example: 1024 samples at 48000 Hz advance the next time by 21333 µs, the integer
        // division rounding down.
        if (decodedFrame_->sample_rate > 0)
            r->nextPts = r->pts + int64_t{1000000} * decodedFrame_->nb_samples / decodedFrame_->sample_rate;
        decodedAudio_ = decodedFrame_;
        encode(input, output, kEncodeAudio);
        decodedAudio_ = nullptr;
        av_frame_unref(decodedFrame_);
    }
    return 0;
}

int FFmpegTranscode::encode(FFmpegInputFormat* input, FFmpegOutputFormat* output, int encodeType) {
    switch (encodeType) {
    case kEncodeVideo:
        return encodeVideo(input, output);
    case kEncodeAudio:
        return encodeAudio(input, output);
    default:
        // -100 marks an unknown kind; no caller here passes one.
        return -100;
    }
}

int FFmpegTranscode::writeEncoded(FFmpegOutputFormat* output, AVCodecContext* encoder, AVStream* stream) {
    int ret;
    // The loop ends at EAGAIN or end of stream from the encoder, which count as success; only a
    // failed write returns a negative value and marks the run failed.
    while ((ret = avcodec_receive_packet(encoder, encodedPacket_)) == 0) {
        // The muxer may have changed the stream's time base when it wrote the header.
        av_packet_rescale_ts(encodedPacket_, encoder->time_base, stream->time_base);
        encodedPacket_->stream_index = stream->index;
        // av_interleaved_write_frame takes the packet's data and leaves the packet blank, so
        // encodedPacket_ can receive the next one.
        ret = av_interleaved_write_frame(output->outputFormatContext(), encodedPacket_);
        if (ret < 0) {
            foundation::logf("av_interleaved_write_frame - %d", ret);
            writeFailed_ = true;
            return ret;
        }
    }
    return 0;
}

AVFrame* FFmpegTranscode::convertedPicture(AVFrame* picture, AVCodecContext* encoder) {
    // Pictures already in the encoder's format and size go to the encoder unchanged.
    if (picture->format == encoder->pix_fmt && picture->width == encoder->width && picture->height == encoder->height)
        return picture;
    // The converted picture is allocated once, at the encoder's size and format, and reused for
    // each later picture.
    if (!scaledPicture_) {
        scaledPicture_ = av_frame_alloc();
        if (!scaledPicture_) return nullptr;
        scaledPicture_->format = encoder->pix_fmt;
        scaledPicture_->width = encoder->width;
        scaledPicture_->height = encoder->height;
        if (av_frame_get_buffer(scaledPicture_, 0) < 0) {
            av_frame_free(&scaledPicture_);
            return nullptr;
        }
    }
    // The encoder may still hold the last converted picture.
    if (av_frame_make_writable(scaledPicture_) < 0) return nullptr;
    // sws_getCachedContext returns the existing scaler when the parameters match and builds a new
    // one otherwise, so a change in input size or format mid-stream is followed.
    scaler_ = sws_getCachedContext(scaler_, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                   encoder->width, encoder->height, encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr,
                                   nullptr);
    if (!scaler_) return nullptr;
    sws_scale(scaler_, picture->data, picture->linesize, 0, picture->height, scaledPicture_->data,
              scaledPicture_->linesize);
    return scaledPicture_;
}

int FFmpegTranscode::encodeVideo(FFmpegInputFormat* input, FFmpegOutputFormat* output) {
    AVCodecContext* enc = output->videoCodecContext();
    AVStream* st = output->videoStream();
    if (!enc || !st) return -1;
    if (!framePicture_) {
        avcodec_send_frame(enc, nullptr);
        if (writeEncoded(output, enc, st) < 0) {
            foundation::logLine("Video encoding failed");
            return -1;
        }
        return 0;
    }
    const FFmpegStreamInfo* r = input->getStreamInfo(input->videoStreamIndex());
    // Example: 2000000 µs after the start with an encoder time base of 1/30 gives sync 2 / (1/30)
    // = 60, the ideal frame number.
    double sync = (static_cast<double>(r->pts) - static_cast<double>(startTime_)) / 1000000.0 / av_q2d(enc->time_base);
    bool variable = output->outputFormatContext()->oformat->flags & AVFMT_VARIABLE_FPS;
    FrameFit fit = fitVideoFrame(sync, output->pts(), output->frameNumber(), variable);
    output->setPts(fit.outputPts);
    if (fit.count == 0) foundation::debugLine("*** drop");
    if (fit.count > 1) foundation::debugLine("*** dup");
    // A dropped picture returns -2; the callers of encode do not use the value.
    if (fit.count <= 0) {
        foundation::logLine("Video encoding failed");
        return -2;
    }
    AVFrame* picture = convertedPicture(framePicture_, enc);
    if (!picture) {
        foundation::logLine("Video encoding failed");
        return -2;
    }
    // Clearing the decoder's picture type leaves the choice of frame type to the encoder.
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    // Each copy gets the next output frame number, and the frame counter bounds later counts
    // through fitVideoFrame.
    for (int i = 0; i < fit.count; ++i) {
        // The encoder keeps its own reference; the same picture can go again with a new time.
        picture->pts = output->pts();
        if (avcodec_send_frame(enc, picture) < 0) foundation::logLine("Video encoding failed");
        output->setPts(output->pts() + 1);
        output->setFrameNumber(output->frameNumber() + 1);
        if (writeEncoded(output, enc, st) < 0) {
            foundation::logLine("Video encoding failed");
            return -1;
        }
    }
    return 0;
}

int FFmpegTranscode::fillFifo(AVFrame* decoded, AVCodecContext* enc) {
    const bool same = decoded->format == enc->sample_fmt && decoded->sample_rate == enc->sample_rate &&
                      sameLayout(decoded->ch_layout, enc->ch_layout);
    // Once a resampler exists, samples keep going through it even when the formats match, so
    // nothing overtakes the samples it still buffers.
    if (same && !resampler_) {
        if (av_audio_fifo_write(fifoAudio_, reinterpret_cast<void**>(decoded->extended_data), decoded->nb_samples) <
            decoded->nb_samples) {
            foundation::logLine("av_fifo_realloc2() failed");
            return -4;
        }
        return 0;
    }
    // A change in the input's sample format, rate or channel count builds a new resampler; the old
    // one is flushed first so its buffered samples reach the FIFO in order.
    if (!resampler_ || resamplerInFormat_ != decoded->format || resamplerInRate_ != decoded->sample_rate ||
        resamplerInChannels_ != decoded->ch_layout.nb_channels) {
        if (resampler_) flushResampler(enc);
        swr_free(&resampler_);
        AVChannelLayout inLayout;
        // An unspecified channel order gets the default layout for its channel count, as the
        // resampler needs a concrete input layout.
        if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, decoded->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &decoded->ch_layout);
        int ret = swr_alloc_set_opts2(&resampler_, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &inLayout,
                                      static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (ret < 0 || swr_init(resampler_) < 0) {
            swr_free(&resampler_);
            foundation::logLine("Audio encoding failed");
            return -5;
        }
        resamplerInFormat_ = decoded->format;
        resamplerInRate_ = decoded->sample_rate;
        resamplerInChannels_ = decoded->ch_layout.nb_channels;
    }
    // swr_get_out_samples gives an upper bound for this input plus what the resampler buffers; the
    // buffer grows to it and never shrinks.
    int need = swr_get_out_samples(resampler_, decoded->nb_samples);
    if (need > convertedCapacity_) {
        if (convertedSamples_) {
            av_freep(&convertedSamples_[0]);
            av_freep(&convertedSamples_);
        }
        convertedCapacity_ = 0;
        if (av_samples_alloc_array_and_samples(&convertedSamples_, nullptr, enc->ch_layout.nb_channels, need,
                                               enc->sample_fmt, 0) < 0) {
            convertedSamples_ = nullptr;
            foundation::logLine("Out of memory");
            return -2;
        }
        convertedCapacity_ = need;
    }
    // The cast fits swr_convert's const input parameter; the decoded samples are only read.
    int got = swr_convert(resampler_, convertedSamples_, convertedCapacity_,
                          const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
    if (got < 0) {
        foundation::logLine("Audio encoding failed");
        return -5;
    }
    if (got > 0 && av_audio_fifo_write(fifoAudio_, reinterpret_cast<void**>(convertedSamples_), got) < got) {
        foundation::logLine("av_fifo_realloc2() failed");
        return -4;
    }
    return 0;
}

int FFmpegTranscode::flushResampler(AVCodecContext* enc) {
    if (!resampler_ || !convertedSamples_) return 0;
    for (;;) {
        // A null input asks the resampler for its buffered samples, at most convertedCapacity_ per
        // call, until it returns none.
        int got = swr_convert(resampler_, convertedSamples_, convertedCapacity_, nullptr, 0);
        if (got <= 0) break;
        if (av_audio_fifo_write(fifoAudio_, reinterpret_cast<void**>(convertedSamples_), got) < got) return -4;
    }
    (void)enc;
    return 0;
}

int FFmpegTranscode::writeAudioPackets(FFmpegOutputFormat* output) {
    AVCodecContext* enc = output->audioCodecContext();
    AVStream* st = output->audioStream();
    // Once a write has failed, the remaining packets are freed without being written, so none of
    // them leaks.
    for (AVPacket* packet : audioEncoder_->takePackets()) {
        if (!writeFailed_) {
            av_packet_rescale_ts(packet, enc->time_base, st->time_base);
            packet->stream_index = st->index;
            int ret = av_interleaved_write_frame(output->outputFormatContext(), packet);
            if (ret < 0) {
                foundation::logf("av_interleaved_write_frame - %d", ret);
                writeFailed_ = true;
            }
        }
        av_packet_free(&packet);
    }
    return writeFailed_ ? -6 : 0;
}

int FFmpegTranscode::encodeFifoFrame(FFmpegOutputFormat* output, int samples) {
    AVCodecContext* enc = output->audioCodecContext();
    AVFrame* frame = av_frame_alloc();
    if (!frame) {
        foundation::logLine("Out of memory");
        return -2;
    }
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    frame->nb_samples = samples;
    if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        foundation::logLine("Out of memory");
        return -2;
    }
    if (av_audio_fifo_read(fifoAudio_, reinterpret_cast<void**>(frame->data), samples) < samples) {
        av_frame_free(&frame);
        foundation::logLine("Audio encoding failed");
        return -5;
    }
    // Frame times count output samples: three 1024-sample frames starting at 88200 get 88200,
    // 89224 and 90248.
    frame->pts = audioSamplesSent_;
    audioSamplesSent_ += samples;
    audioEncoder_->push(frame);
    if (audioEncoder_->failed()) return -5;
    return writeAudioPackets(output);
}

int FFmpegTranscode::encodeAudio(FFmpegInputFormat* input, FFmpegOutputFormat* output) {
    (void)input;
    AVCodecContext* enc = output->audioCodecContext();
    AVStream* st = output->audioStream();
    if (!enc || !st || !fifoAudio_ || !audioEncoder_) return -2;
    // A frame size of 0 or 1 means the encoder takes any number of samples, so the whole FIFO goes
    // in one frame.
    const int frameSize = enc->frame_size > 1 ? enc->frame_size : 0;
    if (decodedAudio_) {
        if (int ret = fillFifo(decodedAudio_, enc)) return ret;
    } else {
        if (int ret = flushResampler(enc)) return ret;
    }
    if (frameSize > 0) {
        // Example: a frame size of 1024 with 2500 samples queued sends two frames and leaves 452
        // for the next call.
        while (av_audio_fifo_size(fifoAudio_) >= frameSize)
            if (int ret = encodeFifoFrame(output, frameSize)) return ret;
    } else if (av_audio_fifo_size(fifoAudio_) > 0) {
        if (int ret = encodeFifoFrame(output, av_audio_fifo_size(fifoAudio_))) return ret;
    }
    if (!decodedAudio_) {
        // The end: a last short frame where the encoder takes one, then what it holds back.
        int rest = av_audio_fifo_size(fifoAudio_);
        // Samples fewer than a frame go only to an encoder that accepts a short last frame;
        // otherwise they stay in the FIFO unencoded.
        if (rest > 0 && (enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
            if (int ret = encodeFifoFrame(output, rest)) return ret;
        audioEncoder_->finish();
        return writeAudioPackets(output);
    }
    return 0;
}
