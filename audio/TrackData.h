// A track's bytes as read from the disc, shared and never changed once read: the disc's track
// list, a channel that plays them and a length worked out on another thread hold the same block,
// and each lets go of it when it is done, in whatever order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TTrackData {
public:
    using TBytes = std::vector<std::uint8_t>;

    TTrackData() = default;
    TTrackData(TBytes bytes) // NOLINT(google-explicit-constructor): a track is its bytes
        : Bytes(std::make_shared<const TBytes>(std::move(bytes))) {}

    const std::uint8_t* data() const { return Bytes ? Bytes->data() : nullptr; }
    std::size_t size() const { return Bytes ? Bytes->size() : 0; }
    bool empty() const { return size() == 0; }
    TBytes::const_iterator begin() const { return Bytes ? Bytes->begin() : Empty().begin(); }
    TBytes::const_iterator end() const { return Bytes ? Bytes->end() : Empty().end(); }
    // The block itself, for whoever must keep it alive while reading it.
    const std::shared_ptr<const TBytes>& Shared() const { return Bytes; }

    // The same bytes, whether or not they are the same block.
    friend bool operator==(const TTrackData& a, const TTrackData& b) {
        return a.Bytes == b.Bytes ||
               (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()));
    }

private:
    static const TBytes& Empty() {
        static const TBytes empty;
        return empty;
    }
    std::shared_ptr<const TBytes> Bytes;
};
