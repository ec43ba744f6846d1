#include "report/PngEncoder.h"

#include <QtEndian>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kestrel::report {

// Receipt pages are mostly white: after the "up" filter nearly every row is all zeros or a few
// short runs of anti-aliased text between zero spans. A general compressor still looks for
// matches at every byte: libpng with zlib's run-length mode at level 1 took 2.9 ms on the
// 623 x 2199 page of a 78 mm invoice. This encoder finds equal-byte runs 16 bytes at a time,
// sends a row equal to the one above as one copy of it and spends Huffman bits only on the
// text, in one fixed-code deflate block: 0.37 ms, 120 KB where zlib made 83 KB.

namespace {

struct Code {
    std::uint32_t bits = 0; // already in deflate's bit order, extra bits included
    std::uint32_t length = 0;
};

std::uint32_t reversed(std::uint32_t code, int length) {
    std::uint32_t out = 0;
    for (int i = 0; i < length; ++i, code >>= 1)
        out = (out << 1) | (code & 1u);
    return out;
}

// The fixed literal/length code of deflate.
Code fixedSymbol(int symbol) {
    if (symbol < 144)
        return {reversed(0x30 + symbol, 8), 8};
    if (symbol < 256)
        return {reversed(0x190 + symbol - 144, 9), 9};
    if (symbol < 280)
        return {reversed(symbol - 256, 7), 7};
    return {reversed(0xc0 + symbol - 280, 8), 8};
}

constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct FixedCodes {
    std::array<Code, 257> literal; // 256: end of block
    std::array<Code, 259> length;  // by match length 3..258

    FixedCodes() {
        for (int s = 0; s <= 256; ++s)
            literal[s] = fixedSymbol(s);
        for (int i = 0; i < 29; ++i) {
            const int last = i + 1 < 29 ? kLengthBase[i + 1] - 1 : 258;
            const Code symbol = fixedSymbol(257 + i);
            for (int len = kLengthBase[i]; len <= last; ++len)
                length[len] = {symbol.bits | std::uint32_t(len - kLengthBase[i]) << symbol.length,
                               symbol.length + kLengthExtra[i]};
        }
    }
};

Code distanceCode(int distance) {
    int i = 29;
    while (kDistanceBase[i] > distance)
        --i;
    return {reversed(i, 5) | std::uint32_t(distance - kDistanceBase[i]) << 5,
            5u + kDistanceExtra[i]};
}

// Whole bytes leave the 64-bit buffer after every code, without a branch; the output needs 8
// bytes of slack past its end.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    // At most 32 bits at a time.
    void put(std::uint32_t bits, std::uint32_t length) {
        add(bits, length);
        flush();
    }
    void put(const Code& code) { put(code.bits, code.length); }

    // Up to 56 bits may be added between flushes.
    void add(std::uint32_t bits, std::uint32_t length) {
        buffer_ |= std::uint64_t(bits) << count_;
        count_ += length;
    }
    void add(const Code& code) { add(code.bits, code.length); }
    void flush() {
        qToLittleEndian<std::uint64_t>(buffer_, out_);
        out_ += count_ >> 3;
        buffer_ >>= count_ & ~7u;
        count_ &= 7;
    }

    // Pads to a whole byte; returns the end of the output.
    std::uint8_t* finish() {
        if (count_ > 0)
            *out_++ = std::uint8_t(buffer_);
        return out_;
    }

private:
    std::uint8_t* out_;
    std::uint64_t buffer_ = 0;
    std::uint32_t count_ = 0;
};

class RowCoder {
public:
    RowCoder(const FixedCodes& codes, BitWriter& bits, int stride)
        : codes_(codes), bits_(bits), one_(distanceCode(1)), rowAbove_(distanceCode(stride)) {}

    void literal(std::uint8_t byte) { bits_.put(codes_.literal[byte]); }

    // Text: one flush per four literals of at most 9 bits.
    void literals(const std::uint8_t* bytes, std::size_t count) {
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            bits_.add(codes_.literal[bytes[i]]);
            bits_.add(codes_.literal[bytes[i + 1]]);
            bits_.add(codes_.literal[bytes[i + 2]]);
            bits_.add(codes_.literal[bytes[i + 3]]);
            bits_.flush();
        }
        for (; i < count; ++i)
            literal(bytes[i]);
    }

    // count >= 3 bytes copied from `distance` back.
    void copy(std::size_t count, const Code& distance) {
        while (count > 0) {
            std::size_t len = std::min<std::size_t>(count, 258);
            if (count - len > 0 && count - len < 3)
                len = count - 3;
            const Code& length = codes_.length[len];
            bits_.put(length.bits | distance.bits << length.length,
                      length.length + distance.length);
            count -= len;
        }
    }

    // A run of one byte value: the byte, then copies of the byte before.
    void run(std::uint8_t byte, std::size_t count) {
        literal(byte);
        if (count >= 4) {
            copy(count - 1, one_);
        } else {
            for (std::size_t i = 1; i < count; ++i)
                literal(byte);
        }
    }

    void rowsAbove(std::size_t count) { copy(count, rowAbove_); }
    void end() { bits_.put(codes_.literal[256]); }

private:
    const FixedCodes& codes_;
    BitWriter& bits_;
    Code one_;
    Code rowAbove_;
};

// The first bit at or after `from` that is set (or clear, with `flip` all ones), or `size`.
std::size_t nextBit(const std::uint64_t* words, std::size_t from, std::size_t size,
                    std::uint64_t flip = 0) {
    std::size_t k = from >> 6;
    const std::size_t last = (size + 63) >> 6;
    if (k >= last)
        return size;
    std::uint64_t word = (words[k] ^ flip) & (~std::uint64_t(0) << (from & 63));
    while (!word) {
        if (++k >= last)
            return size;
        word = words[k] ^ flip;
    }
    return std::min(size, (k << 6) + std::size_t(__builtin_ctzll(word)));
}

void appendChunk(std::uint8_t*& out, const char type[4], const std::uint8_t* data,
                 std::size_t size) {
    qToBigEndian<std::uint32_t>(std::uint32_t(size), out);
    std::memcpy(out + 4, type, 4);
    if (size)
        std::memcpy(out + 8, data, size);
    const std::uint32_t crc = libdeflate_crc32(0, out + 4, size + 4);
    qToBigEndian<std::uint32_t>(crc, out + 8 + size);
    out += 12 + size;
}

} // namespace

bool encodeGreyPng(const QImage& page, QByteArray& out) {
    if (page.isNull() || page.format() != QImage::Format_Grayscale8)
        return false;
    static const FixedCodes codes;

    const int w = page.width();
    const int h = page.height();
    const std::size_t rowBytes = std::size_t(w + 1) / 2;
    const std::size_t stride = rowBytes + 1; // the filter byte first
    const int pairs = w / 2;
    // Two rows of packed pixels and of filtered rows, swapped each row.
    std::vector<std::uint8_t> packed(2 * rowBytes, 0);
    std::vector<std::uint8_t> filtered(2 * stride, 0);
    // Bit i of `same` (word i / 64) is set where filtered byte i equals byte i - 1, bit i of
    // `runs` where bytes i..i+3 are equal: a run worth a copy starts there.
    const std::size_t words = (rowBytes + 63) / 64;
    std::vector<std::uint64_t> same(words + 1);
    std::vector<std::uint64_t> runs(words);

    // Literals cost at most 9 bits a byte and no copy costs more than its bytes as literals.
    // Left uninitialised: only the pages written are touched. Kept by the thread for the next
    // page, which is about as long, rather than handed back to the system each time.
    thread_local std::unique_ptr<std::uint8_t[]> stream;
    thread_local std::size_t streamCapacity = 0;
    if (const std::size_t need = std::size_t(h) * stride / 8 * 9 + 64; need > streamCapacity) {
        stream.reset();
        streamCapacity = 0;
        stream.reset(new (std::nothrow) std::uint8_t[need]);
        if (!stream)
            return false;
        streamCapacity = need;
    }
    stream[0] = 0x78; // deflate, 32 KB window, no dictionary
    stream[1] = 0x01;
    BitWriter bits(stream.get() + 2);
    bits.put(0b011, 3); // the last block, fixed codes
    RowCoder coder(codes, bits, int(stride));
    std::uint32_t adler = 1;
    std::size_t pendingRows = 0; // bytes of rows equal to the filtered row above, not yet sent

    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = page.constScanLine(y);
        std::uint8_t* cur = packed.data() + (y & 1) * rowBytes;
        const std::uint8_t* above = packed.data() + ((y + 1) & 1) * rowBytes;
        std::uint8_t* filt = filtered.data() + (y & 1) * stride;
        const std::uint8_t* filtAbove = filtered.data() + ((y + 1) & 1) * stride;
        filt[0] = 2; // up
        std::uint8_t* f = filt + 1;
        const std::uint8_t* fAbove = filtAbove + 1;
        std::fill(same.begin(), same.end(), 0);
        std::uint8_t changed = 0;
        std::uint8_t nonZero = 0;

        // Two pixels to a byte (the high nibbles), the odd last one alone, minus the byte above.
        std::size_t x = 0;
#if defined(__SSE2__)
        {
            // 32 pixels at a time: in each 16-bit lane the even pixel is the low byte, the odd
            // one the high byte; (even & 0xf0) | (odd >> 4) fits a byte, so packing cannot
            // saturate.
            const __m128i highNibble = _mm_set1_epi16(0x00f0);
            const __m128i zero = _mm_setzero_si128();
            __m128i diff = zero;
            __m128i before = zero;
            __m128i any = zero;
            for (; x + 16 <= std::size_t(pairs); x += 16) {
                __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
                __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x + 16));
                a = _mm_or_si128(_mm_and_si128(a, highNibble), _mm_srli_epi16(a, 12));
                b = _mm_or_si128(_mm_and_si128(b, highNibble), _mm_srli_epi16(b, 12));
                const __m128i p = _mm_packus_epi16(a, b);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + x), p);
                const __m128i d =
                    _mm_sub_epi8(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(f + x), d);
                const __m128i shifted =
                    _mm_or_si128(_mm_slli_si128(d, 1), _mm_srli_si128(before, 15));
                same[x >> 6] |=
                    std::uint64_t(std::uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(d, shifted))))
                    << (x & 63);
                before = d;
                any = _mm_or_si128(any, d);
                diff = _mm_or_si128(
                    diff, _mm_xor_si128(
                              d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(fAbove + x))));
            }
            changed = _mm_movemask_epi8(_mm_cmpeq_epi8(diff, zero)) != 0xffff;
            nonZero = _mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) != 0xffff;
        }
#endif
        for (; x < rowBytes; ++x) {
            const std::uint8_t p = x < std::size_t(pairs)
                                       ? std::uint8_t((in[2 * x] & 0xf0) | (in[2 * x + 1] >> 4))
                                       : std::uint8_t(in[2 * x] & 0xf0);
            cur[x] = p;
            const std::uint8_t d = std::uint8_t(p - above[x]);
            f[x] = d;
            if (x > 0 && d == f[x - 1])
                same[x >> 6] |= std::uint64_t(1) << (x & 63);
            changed |= d ^ fAbove[x];
            nonZero |= d;
        }
        same[0] &= ~std::uint64_t(1); // byte 0 follows the filter byte
        if (nonZero) {
            adler = libdeflate_adler32(adler, filt, stride);
        } else {
            // The filter byte, then zeros: each adds the running sum to the second sum.
            constexpr std::uint64_t kBase = 65521;
            const std::uint64_t a = ((adler & 0xffffu) + filt[0]) % kBase;
            const std::uint64_t b = ((adler >> 16) + (stride % kBase) * a) % kBase;
            adler = std::uint32_t(b << 16 | a);
        }

        // A copy is at least 3 bytes and reaches at most 32 KB back.
        if (y > 0 && !changed && stride >= 3 && stride <= 32768) {
            pendingRows += stride;
            continue;
        }
        if (pendingRows) {
            coder.rowsAbove(pendingRows);
            pendingRows = 0;
        }
        coder.literal(filt[0]);
        for (std::size_t k = 0; k < words; ++k) {
            const std::uint64_t s = same[k];
            const std::uint64_t next = same[k + 1];
            runs[k] = (s >> 1 | next << 63) & (s >> 2 | next << 62) & (s >> 3 | next << 61);
        }
        for (std::size_t i = 0; i < rowBytes;) {
            const std::size_t start = nextBit(runs.data(), i, rowBytes);
            coder.literals(f + i, start - i);
            i = start;
            if (start == rowBytes)
                break;
            const std::size_t end = nextBit(same.data(), start + 1, rowBytes, ~std::uint64_t(0));
            coder.run(f[start], end - start);
            i = end;
        }
    }
    if (pendingRows)
        coder.rowsAbove(pendingRows);
    coder.end();
    std::uint8_t* streamEnd = bits.finish();
    qToBigEndian<std::uint32_t>(adler, streamEnd);
    streamEnd += 4;
    const std::size_t streamSize = std::size_t(streamEnd - stream.get());

    // A chunk holds less than 2^31 bytes.
    constexpr std::size_t kMaxChunk = std::size_t(1) << 30;
    const std::size_t idatChunks = streamSize / kMaxChunk + 1;
    out.resize(qsizetype(8 + 25 + 21 + streamSize + 12 * idatChunks + 12));
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::memcpy(o, kSignature, 8);
    o += 8;
    std::uint8_t header[13];
    qToBigEndian<std::uint32_t>(std::uint32_t(w), header);
    qToBigEndian<std::uint32_t>(std::uint32_t(h), header + 4);
    header[8] = 4;  // bits a pixel
    header[9] = 0;  // grey
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filters
    header[12] = 0; // not interlaced
    appendChunk(o, "IHDR", header, sizeof header);
    std::uint8_t physical[9];
    qToBigEndian<std::uint32_t>(std::uint32_t(std::max(page.dotsPerMeterX(), 0)), physical);
    qToBigEndian<std::uint32_t>(std::uint32_t(std::max(page.dotsPerMeterY(), 0)), physical + 4);
    physical[8] = 1; // metres
    appendChunk(o, "pHYs", physical, sizeof physical);
    for (std::size_t at = 0; at < streamSize; at += kMaxChunk)
        appendChunk(o, "IDAT", stream.get() + at, std::min(kMaxChunk, streamSize - at));
    appendChunk(o, "IEND", nullptr, 0);
    out.resize(qsizetype(o - reinterpret_cast<std::uint8_t*>(out.data())));
    return true;
}

} // namespace kestrel::report
