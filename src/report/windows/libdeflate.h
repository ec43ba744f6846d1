#pragma once

// The libdeflate calls of the report engine and its tests, made with zlib: Debian builds
// libdeflate for Linux only, and zlib is what MinGW has (libz-mingw-w64-dev). Streams are
// zlib-format either way; zlib's level 1 is slower than libdeflate's, see the Windows notes.

#include <zlib.h>

#include <cstddef>
#include <cstdint>

struct libdeflate_compressor {
    int level;
};
struct libdeflate_decompressor {
    int unused;
};

enum libdeflate_result {
    LIBDEFLATE_SUCCESS = 0,
    LIBDEFLATE_BAD_DATA = 1,
    LIBDEFLATE_SHORT_OUTPUT = 2,
    LIBDEFLATE_INSUFFICIENT_SPACE = 3,
};

inline libdeflate_compressor* libdeflate_alloc_compressor(int level) {
    return new libdeflate_compressor{level};
}

inline void libdeflate_free_compressor(libdeflate_compressor* compressor) {
    delete compressor;
}

inline std::size_t libdeflate_zlib_compress_bound(libdeflate_compressor*, std::size_t size) {
    return compressBound(static_cast<uLong>(size));
}

// The compressed size, or 0 when it does not fit in the room given.
inline std::size_t libdeflate_zlib_compress(libdeflate_compressor* compressor, const void* in,
                                            std::size_t inSize, void* out, std::size_t room) {
    uLongf size = static_cast<uLongf>(room);
    if (compress2(static_cast<Bytef*>(out), &size, static_cast<const Bytef*>(in),
                  static_cast<uLong>(inSize), compressor->level) != Z_OK)
        return 0;
    return size;
}

inline std::uint32_t libdeflate_crc32(std::uint32_t crc, const void* data, std::size_t size) {
    return static_cast<std::uint32_t>(
        crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

inline std::uint32_t libdeflate_adler32(std::uint32_t adler, const void* data, std::size_t size) {
    return static_cast<std::uint32_t>(
        adler32(adler, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

inline libdeflate_decompressor* libdeflate_alloc_decompressor() {
    return new libdeflate_decompressor{};
}

inline void libdeflate_free_decompressor(libdeflate_decompressor* decompressor) {
    delete decompressor;
}

// One whole zlib stream into out; the bytes of input it used and of output it made.
inline libdeflate_result libdeflate_zlib_decompress_ex(libdeflate_decompressor*, const void* in,
                                                       std::size_t inSize, void* out,
                                                       std::size_t room, std::size_t* inUsed,
                                                       std::size_t* outMade) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return LIBDEFLATE_BAD_DATA;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(in));
    stream.avail_in = static_cast<uInt>(inSize);
    stream.next_out = static_cast<Bytef*>(out);
    stream.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&stream, Z_FINISH);
    const std::size_t made = room - stream.avail_out;
    const std::size_t used = inSize - stream.avail_in;
    inflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return rc == Z_BUF_ERROR && stream.avail_out == 0 ? LIBDEFLATE_INSUFFICIENT_SPACE
                                                          : LIBDEFLATE_BAD_DATA;
    if (inUsed != nullptr)
        *inUsed = used;
    if (outMade != nullptr)
        *outMade = made;
    else if (made != room)
        return LIBDEFLATE_SHORT_OUTPUT;
    return LIBDEFLATE_SUCCESS;
}
