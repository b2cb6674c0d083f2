/*
 * Builds gzip bodies of zeros and reshapes a route's finished httplib answer into one of the
 * hostile kinds. `applies` picks out the kinds that `apply` handles. `apply` first takes the
 * route's Content-Type, defaulting to text/plain, and clears its body. It then installs a content
 * provider that sends the body slowly, endlessly, pre-compressed or unit by unit, or else it only
 * changes the status and headers. Every provider calls `pause` before writing, and returns false
 * when it answers false, so a stopping server ends the answer. Any extra Set-Cookie fields are
 * added last, whatever the kind.
 */
#include "tests/fake_service/HostileFaults.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

namespace fakeservice {

// Compressed piece by piece: the zeros are never held whole.
std::string gzippedZeros(std::size_t size) {
    // Window bits 31 (15 plus 16) make zlib write a gzip wrapper rather than a zlib one. Feeding
    // one 1 MiB block of zeros at a time keeps memory flat: a 3 MiB request is fed as three 1 MiB
    // pieces, and only the last carries Z_FINISH. A size of 0 feeds a single empty piece with
    // Z_FINISH, which still yields a complete, empty gzip stream.
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    std::size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        std::size_t piece = std::min(left, zeros.size());
        left -= piece;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        zs.avail_in = static_cast<uInt>(piece);
        // A full output buffer means deflate may have more output pending, so it is called again
        // until space is left over.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            out.append(buffer, sizeof buffer - zs.avail_out);
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&zs);
    return out;
}

namespace hostile {

// True for exactly the six kinds that `apply` shapes below; every other kind falls to the default.
bool applies(FaultKind kind) {
    switch (kind) {
    case FaultKind::Trickle:
    case FaultKind::EndlessBody:
    case FaultKind::GzipBomb:
    case FaultKind::Redirect:
    case FaultKind::SetCookie:
    case FaultKind::Answer: return true;
    default: return false;
    }
}

void apply(const Fault& f, httplib::Response& res, std::function<bool(double)> pause) {
    const std::string type = res.has_header("Content-Type") ? res.get_header_value("Content-Type") : "text/plain";
    switch (f.kind) {
    case FaultKind::Trickle: {
        // An empty route body is replaced by 4096 bytes of 'x', so the trickle still has something
        // to send. The shared pointer keeps the body alive for as long as the provider does.
        auto body = std::make_shared<std::string>(res.body.empty() ? std::string(4096, 'x') : res.body);
        res.body.clear();
        const double each = f.seconds;
        // Each call writes a single byte at `offset` after waiting `each` seconds. A 4096-byte
        // body at 0.5 s per byte therefore takes about 34 minutes unless `pause` reports shutdown.
        res.set_content_provider(body->size(), type, [body, each, pause](size_t offset, size_t, httplib::DataSink& sink) {
            if (!pause(each)) return false;
            return sink.write(body->data() + offset, 1);
        });
        break;
    }
    case FaultKind::EndlessBody: {
        res.body.clear();
        // A chunked provider declares no length and returns true indefinitely. `pause(0)` does not
        // wait; it only checks whether the server is stopping.
        res.set_chunked_content_provider(type, [pause](size_t, httplib::DataSink& sink) {
            static const std::string piece(1 << 16, 'x');
            return pause(0) && sink.write(piece.data(), piece.size());
        });
        break;
    }
    case FaultKind::GzipBomb: {
        // Uses the bytes compressed when the fault was made, and compresses them here only if that
        // text is empty.
        auto packed = std::make_shared<const std::string>(f.text.empty() ? gzippedZeros(f.bytes) : f.text);
        res.body.clear();
        res.set_header("Content-Encoding", "gzip");
        // A sized provider, so that the server does not compress it a second time.
        res.set_content_provider(packed->size(), type, [packed](size_t offset, size_t length, httplib::DataSink& sink) {
            return sink.write(packed->data() + offset, length);
        });
        break;
    }
    case FaultKind::Redirect:
        res.status = f.status;
        res.set_header("Location", f.text);
        res.set_content("<html><body>moved</body></html>", "text/html; charset=utf-8");
        break;
    case FaultKind::SetCookie: res.set_header("Set-Cookie", f.text); break;
    case FaultKind::Answer: {
        // Sized (the units are made twice: once for the length), so that the server neither
        // holds the answer nor compresses it.
        auto answer = f.answer ? f.answer : std::make_shared<const MadeAnswer>();
        // This counts how many units fit without going past `size`. For head 10, units of 100 and
        // size 350, it accepts 110, 210 and 310, then stops at 410, giving units = 3 and length =
        // 310 + tail. Each unit must return the same bytes for the same index both times it is
        // made.
        std::size_t length = answer->head.size(), units = 0;
        while (answer->unit && length < answer->size) {
            std::size_t unit = answer->unit(units).size();
            if (unit == 0 || length + unit > answer->size) break;
            length += unit;
            ++units;
        }
        length += answer->tail.size();
        struct Progress {
            std::size_t index = 0;
            std::string piece;
            std::size_t used = 0;  // of piece
        };
        auto progress = std::make_shared<Progress>();
        res.status = 200;
        res.body.clear();
        res.set_content_provider(length, type, [answer, progress, units, pause](size_t offset, size_t, httplib::DataSink& sink) {
            if (!pause(0)) return false;
            Progress& p = *progress;
            // The head is added only at offset 0. Each refill gathers units until at least 64 KiB
            // is held, and the tail joins once every counted unit is used. After that, index units
            // + 1 makes the next refill empty, so the provider returns false.
            if (p.used == p.piece.size()) {
                p.piece = offset == 0 ? answer->head : std::string();
                p.used = 0;
                while (p.piece.size() < (1 << 16) && p.index < units) p.piece += answer->unit(p.index++);
                if (p.index == units && p.piece.size() < (1 << 16)) {
                    p.piece += answer->tail;
                    p.index = units + 1;
                }
            }
            const std::size_t n = p.piece.size() - p.used;
            if (n == 0) return false;
            if (!sink.write(p.piece.data() + p.used, n)) return false;
            p.used += n;
            return true;
        });
        break;
    }
    default: break;
    }
    // The headers form a multimap, so emplace keeps each field as a separate Set-Cookie line.
    for (const auto& field : f.setCookies) res.headers.emplace("Set-Cookie", field);
}

}  // namespace hostile
}  // namespace fakeservice
