// Writes sound files (WAV, FLAC, Ogg Vorbis, MP3...) into memory with libsndfile, for audio tests
// and benchmarks, and makes the test signals they hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Texts written into the file (Vorbis comments, an ID3 tag, WAV INFO); empty ones are left out.
struct TSoundTags {
    std::string Title;
    std::string Artist;
};

// Encodes interleaved 16-bit frames as a file of the libsndfile format (SF_FORMAT_WAV |
// SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS...). Empty when libsndfile cannot write it.
std::vector<std::uint8_t> WriteSound(int format, int rate, int channels,
                                     const std::vector<std::int16_t>& samples,
                                     const TSoundTags& tags = {});

// The same from float samples (full scale -1..1), for float formats such as SF_FORMAT_FLOAT.
std::vector<std::uint8_t> WriteSound(int format, int rate, int channels,
                                     const std::vector<float>& samples,
                                     const TSoundTags& tags = {});

// frames frames of a sine of the given frequency and peak on every channel, starting at the
// phase given in radians (a non-zero start makes the first sample audible).
std::vector<std::int16_t> SineFrames(int rate, int channels, std::size_t frames, double frequency,
                                     double peak, double phase = 0.0);

// frames MPEG-1 Layer I frames whose headers are sound and whose bodies hold nothing but illegal
// bit allocations, like data files that happen to pass for MPEG audio: libsndfile opens them,
// libmpg123 fails every frame (and would say so on standard error), and what comes out is
// silence.
std::vector<std::uint8_t> MakeFailingMpegFrames(int frames);

} // namespace testsupport
