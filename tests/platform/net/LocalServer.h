#pragma once
// A small HTTP(S) server on 127.0.0.1 for the client tests, and the helpers they share.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>
#include <zlib.h>

namespace nettest {

// Joins a file name onto the ORNIVO_NET_TEST_CERTS directory.
inline std::string certPath(const std::string& name) { return std::string(ORNIVO_NET_TEST_CERTS) + "/" + name; }

class LocalServer {
public:
    explicit LocalServer(bool tls = false) {
        if (tls) {
            // TLS mode serves server.pem with server.key from the certificate directory.
            server_ = std::make_unique<httplib::SSLServer>(certPath("server.pem").c_str(), certPath("server.key").c_str());
        } else {
            server_ = std::make_unique<httplib::Server>();
        }
        tls_ = tls;
    }
    ~LocalServer() { stop(); }

    // Handlers registered here run on the server thread, so any state they share with the test
    // needs a lock or an atomic.
    httplib::Server& routes() { return *server_; }

    void start() {
        // Binding to any port lets the system pick a free one. port_ stays 0 until this call.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        // Releasing first lets stalled handlers return, so server stop and join do not wait out
        // their time-outs.
        release();
        // The joinable check makes a second call, as from TearDown and then the destructor, do
        // nothing.
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }
    std::string url(const std::string& path) const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Handlers that stall wait here until the test releases them (or the server stops).
    bool waitForRelease(double seconds) {
        std::unique_lock lock(mutex_);
        // Returns true once released_ is set, or false when the time runs out first. released_ is
        // never reset, so after stop every wait returns at once.
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return released_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
};

inline std::string gzip(const std::string& data) {
    z_stream z{};
    // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of a zlib one.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size. The extra 32 bytes leave room for the gzip wrapper.
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // A single call with Z_FINISH compresses everything into the preallocated buffer. total_out
    // then trims the buffer to the bytes actually written.
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Bytes that differ at every position, so that a misplaced piece shows.
inline std::string patternBody(size_t size) {
    std::string s(size, '\0');
    // For example, i=1 gives 131, and i=2 gives 262 & 0xff = 6. The i/251 term shifts the pattern
    // once every 251 bytes.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return s;
}

}  // namespace nettest
