// Test helpers for the recorder: a byte sink in memory that can run out of space or fail
// to seek, zlib inflation frame by frame, a reader of fixed-code deflate tokens (to see
// which literals and matches the encoder chose), and little-endian reads; with the
// recording fixture (running the program, ffmpeg's view of a film) and the switch that
// makes non-throwing allocations fail.
#pragma once

#include "support/allocation_failures.hpp"
#include "support/recording_fixture.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "record/avi.hpp"
#include "record/deflate.hpp"
#include "record/format.hpp"

// ---- Byte sink in memory --------------------------------------------------------------

struct MemorySink {
    // Stored in 64 KiB pages so that a file of nearly 2 GB can be simulated: writes of
    // at least discard_from bytes (0 = never) only move the position.
    static constexpr uint32_t page = 65536;
    std::map<uint32_t, std::vector<uint8_t>> pages;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t capacity = 0xFFFFFFFFu;  // writes past this file length come up short
    size_t discard_from = 0;
    bool fail_seek = false;       // seeks, and writes at an offset, fail
    uint32_t lost_in_buffer = 0;  // bytes at the end that never reached the storage
    bool closed = false;
    bool discarded = false;
    int flushes = 0;
    std::vector<size_t> write_sizes;

    static size_t write_fn(void* c, const void* data, size_t n) { return static_cast<MemorySink*>(c)->write(data, n); }
    static bool seek_fn(void* c, uint32_t to) {
        auto* s = static_cast<MemorySink*>(c);
        if (s->fail_seek) return false;
        s->offset = to;
        return true;
    }
    static bool flush_fn(void* c) {
        ++static_cast<MemorySink*>(c)->flushes;
        return true;
    }
    static void close_fn(void* c) { static_cast<MemorySink*>(c)->closed = true; }
    static void discard_fn(void* c) { static_cast<MemorySink*>(c)->discarded = true; }
    static bool stored_length_fn(void* c, uint32_t* length) {
        auto* s = static_cast<MemorySink*>(c);
        *length = s->length - std::min(s->length, s->lost_in_buffer);
        return true;
    }
    static bool truncate_fn(void* c, uint32_t to) {
        auto* s = static_cast<MemorySink*>(c);
        s->lost_in_buffer = 0;
        for (uint32_t i = to; i < s->length; ++i) s->set(i, 0);
        s->length = std::min(s->length, to);
        return true;
    }
    static bool write_at_fn(void* c, uint32_t at, const void* data, size_t n) {
        auto* s = static_cast<MemorySink*>(c);
        if (s->fail_seek) return false;
        s->offset = at;
        return s->write(data, n) == n;
    }

    ByteSink sink() {
        ByteSink s;
        s.context = this;
        s.write = write_fn;
        s.seek = seek_fn;
        s.flush = flush_fn;
        s.close = close_fn;
        s.discard = discard_fn;
        s.stored_length = stored_length_fn;
        s.truncate = truncate_fn;
        s.write_at = write_at_fn;
        return s;
    }

    size_t write(const void* data, size_t n) {
        write_sizes.push_back(n);
        size_t fits = n;
        if (static_cast<uint64_t>(offset) + n > capacity) fits = offset >= capacity ? 0 : capacity - offset;
        if (!(discard_from && n >= discard_from)) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            for (size_t i = 0; i < fits; ++i) set(offset + static_cast<uint32_t>(i), bytes[i]);
        }
        offset += static_cast<uint32_t>(fits);
        if (offset > length) length = offset;
        return fits;
    }

    void set(uint32_t at, uint8_t value) {
        std::vector<uint8_t>& p = pages[at / page];
        if (p.empty()) p.resize(page);
        p[at % page] = value;
    }
    uint8_t at(uint32_t i) const {
        const auto p = pages.find(i / page);
        return p == pages.end() ? 0 : p->second[i % page];
    }
    std::vector<uint8_t> bytes(uint32_t from, uint32_t n) const {
        std::vector<uint8_t> out(n);
        for (uint32_t i = 0; i < n; ++i) out[i] = at(from + i);
        return out;
    }
    std::vector<uint8_t> contents() const { return bytes(0, length); }
    uint32_t u32(uint32_t i) const {
        return at(i) | at(i + 1) << 8 | at(i + 2) << 16 | static_cast<uint32_t>(at(i + 3)) << 24;
    }
    uint16_t u16(uint32_t i) const { return static_cast<uint16_t>(at(i) | at(i + 1) << 8); }
    std::string fourcc(uint32_t i) const {
        return std::string{char(at(i)), char(at(i + 1)), char(at(i + 2)), char(at(i + 3))};
    }
};

// The chunks of the movi list, in file order (up to the index).
struct Chunk {
    std::string code;
    std::vector<uint8_t> data;
};

// Points an encoder's byte sink at the AVI writer, so that what it encodes lands in the
// writer's sink (a test's MemorySink) at avi_position(), as a recording's chunk data does.
inline void emit_into_avi(DeflateEncoder& e) {
    e.emit = [](void*, const uint8_t* data, size_t n) { avi_write_bytes(data, n); };
    e.emit_context = nullptr;
}

inline std::vector<Chunk> movi_chunks(const MemorySink& m) {
    std::vector<Chunk> out;
    uint32_t at = avi_header_bytes;
    while (at + 8 <= m.length) {
        const std::string code = m.fourcc(at);
        if (code != "00dc" && code != "01wb") break;
        const uint32_t size = m.u32(at + 4);
        out.push_back({code, m.bytes(at + 8, size)});
        at += 8 + size + (size & 1);
    }
    return out;
}

inline std::vector<std::vector<uint8_t>> video_frames(const MemorySink& m) {
    std::vector<std::vector<uint8_t>> out;
    for (const Chunk& c : movi_chunks(m))
        if (c.code == "00dc") out.push_back(c.data);
    return out;
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t i) {
    return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<uint32_t>(b[i + 3]) << 24;
}

// ---- zlib -----------------------------------------------------------------------------

// One zlib stream fed frame by frame with a sync flush after each, as a ZMBV decoder does.
struct Inflater {
    z_stream z{};
    bool ok = false;
    Inflater() { ok = inflateInit(&z) == Z_OK; }
    ~Inflater() { inflateEnd(&z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates one frame's bytes; false on a zlib error or unconsumed input.
    bool frame(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
        out.clear();
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(n);
        uint8_t buffer[65536];
        for (;;) {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            const int r = inflate(&z, Z_SYNC_FLUSH);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
            if (r != Z_OK && r != Z_BUF_ERROR) return false;
            if (z.avail_in == 0 && z.avail_out != 0) return true;
            if (r == Z_BUF_ERROR && z.avail_in != 0) return false;
        }
    }
};

// ---- Fixed-code deflate tokens --------------------------------------------------------

struct Token {
    int length;    // 0 for a literal
    int distance;  // or the literal's value
    int symbol;    // the literal/length symbol sent
    int extra;     // the length's extra value
    bool operator==(const Token&) const = default;
};

inline Token lit(int v) { return {0, v, v, 0}; }
inline Token match(int length, int distance) { return {length, distance, -1, -1}; }

// Reads a deflate stream of fixed and stored blocks into tokens (end-of-block and stored
// blocks are skipped). Stops at the end of the input or on anything it does not know.
struct TokenReader {
    const std::vector<uint8_t>& in;
    size_t bit = 0;
    explicit TokenReader(const std::vector<uint8_t>& data, size_t byte_offset = 0) : in(data), bit(byte_offset * 8) {}

    bool more(int n) const { return bit + static_cast<size_t>(n) <= in.size() * 8; }
    int bits(int n) {  // least significant bit first
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit) v |= ((in[bit / 8] >> (bit % 8)) & 1) << i;
        return v;
    }
    int code(int n) {  // most significant bit first
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((in[bit / 8] >> (bit % 8)) & 1);
        return v;
    }
    int symbol() {
        int c = code(7);
        if (c <= 0x17) return 256 + c;
        c = (c << 1) | code(1);
        if (c >= 0x30 && c <= 0xBF) return c - 0x30;
        if (c >= 0xC0 && c <= 0xC7) return 280 + c - 0xC0;
        c = (c << 1) | code(1);
        return 144 + c - 0x190;
    }

    std::vector<Token> read_all(std::vector<int>* block_types = nullptr) {
        static const int lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        std::vector<Token> tokens;
        while (more(3)) {
            bits(1);  // final flag: never set by this encoder
            const int type = bits(2);
            if (block_types) block_types->push_back(type);
            if (type == 0) {
                bit = (bit + 7) / 8 * 8;
                if (!more(32)) break;
                const int len = bits(16);
                bits(16);
                bit += static_cast<size_t>(len) * 8;
                continue;
            }
            if (type != 1) break;
            for (;;) {
                if (!more(7)) return tokens;
                const int s = symbol();
                if (s < 256) {
                    tokens.push_back(lit(s));
                    continue;
                }
                if (s == 256) break;
                const int i = s - 257;
                const int extra = lextra[i] ? bits(lextra[i]) : 0;
                const int length = lbase[i] + extra;
                const int dcode = code(5);
                int dbase = 1;
                int dextra = 0;
                for (int j = 0; j < dcode; ++j) {
                    const int e = j < 4 ? 0 : j / 2 - 1;
                    dbase += 1 << e;
                }
                dextra = dcode < 4 ? 0 : dcode / 2 - 1;
                const int distance = dbase + (dextra ? bits(dextra) : 0);
                tokens.push_back({length, distance, s, extra});
            }
        }
        return tokens;
    }
};

// Tokens compared on length and distance only (the symbol is checked where it matters).
inline std::vector<std::pair<int, int>> pairs(const std::vector<Token>& tokens) {
    std::vector<std::pair<int, int>> out;
    for (const Token& t : tokens) out.emplace_back(t.length, t.distance);
    return out;
}

// The bytes of a memory sink as a file, for ffmpeg.
inline void save_to_file(const MemorySink& m, const std::string& path) {
    const std::vector<uint8_t> all = m.contents();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);
}
