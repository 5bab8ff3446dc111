// Streaming Brotli decode of one embedded file.

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "platform/assets/asset_table.hpp"

namespace platform {

namespace {

// Input is fed and output collected in pieces of this size, so a large file
// never needs a second buffer of its full size.
constexpr std::size_t kPieceBytes = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::vector<std::uint8_t> out;
    out.reserve(stream.size());
    std::uint8_t piece[kPieceBytes];
    std::size_t consumed = 0;
    for (;;) {
        std::size_t avail_in = std::min(kPieceBytes, stream.size() - consumed);
        const std::uint8_t* next_in = stream.data() + consumed;
        std::size_t avail_out = kPieceBytes;
        std::uint8_t* next_out = piece;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        consumed = static_cast<std::size_t>(next_in - stream.data());
        out.insert(out.end(), piece, piece + (kPieceBytes - avail_out));
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                if (consumed == stream.size()) return std::nullopt;  // truncated
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

}  // namespace platform
