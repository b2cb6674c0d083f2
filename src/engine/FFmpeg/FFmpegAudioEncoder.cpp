/*
 * Moves audio encoding onto a worker thread fed through a bounded queue. The converting thread
 * pushes frames, which the worker sends to the encoder; the worker collects every packet it can
 * receive and appends it under the mutex, and the converting thread collects those packets with
 * takePackets. finish pushes a null end mark, which the worker sends to drain the encoder before
 * it exits, and then joins the thread. One mutex and one condition variable guard the queue, the
 * packet list and both flags.
 */
#include "engine/FFmpeg/FFmpegAudioEncoder.h"

#include "platform/foundation/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

FFmpegAudioEncoder::FFmpegAudioEncoder(AVCodecContext* encoder) : encoder_(encoder) {
    // Started in the body, once every member exists, so run can wait on the queue at once.
    thread_ = std::thread([this] { run(); });
}

FFmpegAudioEncoder::~FFmpegAudioEncoder() {
    finish();
    // Packets never taken by the caller are freed here.
    for (AVPacket* p : packets_) av_packet_free(&p);
}

void FFmpegAudioEncoder::push(AVFrame* frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Frames pushed after finish are freed at once and never encoded.
    if (finished_) {
        av_frame_free(&frame);
        return;
    }
    // Back pressure: the converting thread blocks while 32 frames are waiting, until run removes
    // one.
    changed_.wait(lock, [this] { return frames_.size() < kQueueLimit; });
    frames_.push_back(frame);
    changed_.notify_all();
}

std::vector<AVPacket*> FFmpegAudioEncoder::takePackets() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<AVPacket*> out;
    out.swap(packets_);
    return out;
}

bool FFmpegAudioEncoder::failed() {
    // Read under the mutex because run sets the flag on the worker thread.
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

void FFmpegAudioEncoder::finish() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A second finish, including the one in the destructor, returns here without pushing
        // another end mark.
        if (finished_) return;
        finished_ = true;
        // The end mark skips the queue limit, so finish never waits for room.
        frames_.push_back(nullptr);
        changed_.notify_all();
    }
    // After the join, packets_ holds every packet, including those drained at the end.
    if (thread_.joinable()) thread_.join();
}

void FFmpegAudioEncoder::run() {
    for (;;) {
        AVFrame* frame;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Wakes on any frame or the end mark; the notify after popping frees a push waiting
            // for room.
            changed_.wait(lock, [this] { return !frames_.empty(); });
            frame = frames_.front();
            frames_.pop_front();
            changed_.notify_all();
        }
        // Sent outside the lock so the converting thread can keep pushing while the encoder works.
        int ret = avcodec_send_frame(encoder_, frame);  // null drains the encoder
        const bool last = frame == nullptr;
        av_frame_free(&frame);
        std::vector<AVPacket*> encoded;
        // Receives until the encoder has nothing more for now or has ended, so one frame can yield
        // zero or several packets.
        for (;;) {
            AVPacket* packet = av_packet_alloc();
            if (!packet || avcodec_receive_packet(encoder_, packet) < 0) {
                av_packet_free(&packet);
                break;
            }
            encoded.push_back(packet);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // A refused end mark does not count as a failure; only a refused frame does.
        if (ret < 0 && !last) {
            failed_ = true;
            foundation::logLine("Audio encoding failed");
        }
        // Appended in the order received, so takePackets returns packets oldest first.
        packets_.insert(packets_.end(), encoded.begin(), encoded.end());
        // The thread ends right after handling the end mark.
        if (last) return;
    }
}
