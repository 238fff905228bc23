// Tags read and written through TagLib, in memory.
#include "TrackTags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// TagLib's remarks on damaged data would go to standard error: the callers say what matters.
class TSilentListener final : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

// Installs the listener once for the process, whichever thread comes first. TagLib keeps only the
// pointer, so the listener is static. Both public functions call this before they touch TagLib.
void SilenceTagLib() {
    static TSilentListener listener;
    static std::once_flag once;
    std::call_once(once, [] { TagLib::setDebugListener(&listener); });
}

// Steps through the text one character at a time: the lead byte gives the length and the bytes
// after it must be continuation bytes. It tells real UTF-8 from Latin-1 text for Utf8. An empty
// text is valid.
bool ValidUtf8(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xe0) == 0xc0 ? 2
                                   : (lead & 0xf0) == 0xe0 ? 3
                                   : (lead & 0xf8) == 0xf0 ? 4
                                                           : 0;
        // Lead bytes 0xc0 and 0xc1 could only encode ASCII in two bytes, which UTF-8 forbids. The
        // last test catches a character cut off by the end of the text and keeps the loop below
        // within bounds.
        if (length == 0 || (length == 2 && lead < 0xc2) || i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // A continuation byte has 10 as its top two bits.
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// The text as UTF-8. Many taggers (libsndfile's MP3 writer among them) store UTF-8 bytes in ID3
// frames marked Latin-1: a text of Latin-1 characters whose bytes are valid UTF-8 with
// characters beyond ASCII is taken as that UTF-8, as players do.
// TagLib's memory stream, with the insertion that saving a file uses made safe: TagLib 1.13's
// own moves a negative number of bytes when a damaged file asks to replace bytes past its end.
class TMemoryFileStream final : public TagLib::ByteVectorStream {
public:
    using ByteVectorStream::ByteVectorStream;

    void insert(const TagLib::ByteVector& bytes, unsigned long start,
                unsigned long replace) override {
        const auto size = static_cast<unsigned long>(length());
        // At or past the end there is nothing to replace, so the bytes are simply written there.
        if (start >= size) {
            seek(static_cast<long>(start));
            writeBlock(bytes);
            return;
        }
        // Only bytes that exist can be replaced: with 100 bytes held, a request to replace 50 at
        // 90 is cut to 10. The subtraction cannot wrap, as start is below size here.
        ByteVectorStream::insert(bytes, start, std::min(replace, size - start));
    }
};

// The bytes C3 A9 read as Latin-1 are two characters, but they are valid UTF-8 for one, so they
// are returned as they are. A lone E9 is not valid UTF-8 and goes to the last line, which converts
// it to C3 A9.
std::string Utf8(const TagLib::String& text) {
    if (text.isLatin1()) {
        const std::string bytes = text.to8Bit(false);
        // Plain ASCII is the same in both encodings, so it needs no guess.
        const bool beyondAscii = std::any_of(bytes.begin(), bytes.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80;
        });
        if (beyondAscii && ValidUtf8(bytes)) {
            return bytes;
        }
    }
    return text.to8Bit(true);
}

TagLib::String Text(const std::string& utf8) {
    return TagLib::String(utf8, TagLib::String::UTF8);
}

std::vector<std::uint8_t> Bytes(const TagLib::ByteVector& data) {
    return {data.begin(), data.end()};
}

// The front cover among pictures, else the first.
template <typename TList, typename TIsFront, typename TData>
std::vector<std::uint8_t> Chosen(const TList& pictures, TIsFront isFront, TData dataOf) {
    for (const auto& picture : pictures) {
        if (isFront(picture)) {
            return Bytes(dataOf(picture));
        }
    }
    // front() needs a list that is not empty, so no pictures give no bytes.
    return pictures.isEmpty() ? std::vector<std::uint8_t>{} : Bytes(dataOf(pictures.front()));
}

// Serves FLAC picture blocks and Vorbis comments alike, as TagLib gives both as the same picture
// type.
std::vector<std::uint8_t> FlacPicture(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    return Chosen(
        pictures,
        [](const TagLib::FLAC::Picture* p) {
            return p->type() == TagLib::FLAC::Picture::FrontCover;
        },
        [](const TagLib::FLAC::Picture* p) { return p->data(); });
}

// Accepts a null tag, which the callers pass when the file has no ID3v2 tag.
std::vector<std::uint8_t> Id3Picture(TagLib::ID3v2::Tag* tag) {
    if (tag == nullptr) {
        return {};
    }
    using TagLib::ID3v2::AttachedPictureFrame;
    TagLib::List<AttachedPictureFrame*> pictures;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        // A frame listed under this id need not be of the picture class, so others are passed
        // over.
        if (auto* picture = dynamic_cast<AttachedPictureFrame*>(frame)) {
            pictures.append(picture);
        }
    }
    return Chosen(
        pictures,
        [](const AttachedPictureFrame* p) { return p->type() == AttachedPictureFrame::FrontCover; },
        [](const AttachedPictureFrame* p) { return p->picture(); });
}

// The file TagLib makes of data, by its content; null for a format it does not know.
std::unique_ptr<TagLib::File> OpenFile(TagLib::IOStream* stream) {
    using namespace TagLib;
    // The first format that claims the stream decides, so the order matters for data that more
    // than one test accepts. The false passed to each constructor skips reading the audio
    // properties, which are not used here. The file does not own the stream: the caller must keep
    // the stream alive longer than the file.
    std::unique_ptr<File> file;
    if (FLAC::File::isSupported(stream)) {
        file = std::make_unique<FLAC::File>(stream, ID3v2::FrameFactory::instance(), false);
    } else if (Ogg::Vorbis::File::isSupported(stream)) {
        file = std::make_unique<Ogg::Vorbis::File>(stream, false);
    } else if (Ogg::Opus::File::isSupported(stream)) {
        file = std::make_unique<Ogg::Opus::File>(stream, false);
    } else if (RIFF::WAV::File::isSupported(stream)) {
        file = std::make_unique<RIFF::WAV::File>(stream, false);
    } else if (RIFF::AIFF::File::isSupported(stream)) {
        file = std::make_unique<RIFF::AIFF::File>(stream, false);
    } else if (MPEG::File::isSupported(stream)) {
        file = std::make_unique<MPEG::File>(stream, ID3v2::FrameFactory::instance(), false);
    }
    // A format test looks at little of the data; a file that then fails to parse counts as
    // unknown.
    if (file != nullptr && !file->isValid()) {
        file.reset();
    }
    return file;
}

// Copies the bytes into TagLib's own type. The size is narrowed to unsigned int, which is why both
// public functions limit the size of the file they take.
TagLib::ByteVector Data(const void* data, std::size_t size) {
    return TagLib::ByteVector(static_cast<const char*>(data), static_cast<unsigned int>(size));
}

TagLib::FLAC::Picture* NewFlacPicture(const std::vector<std::uint8_t>& png) {
    auto* picture = new TagLib::FLAC::Picture; // owned by the tag it is added to
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/png");
    picture->setData(Data(png.data(), png.size()));
    return picture;
}

// Drops every attached picture, whatever its type, before adding the cover; an empty png thus
// leaves the tag without pictures.
void SetId3Picture(TagLib::ID3v2::Tag* tag, const std::vector<std::uint8_t>& png) {
    using TagLib::ID3v2::AttachedPictureFrame;
    tag->removeFrames("APIC");
    if (!png.empty()) {
        auto* frame = new AttachedPictureFrame; // owned by the tag
        frame->setType(AttachedPictureFrame::FrontCover);
        frame->setMimeType("image/png");
        frame->setPicture(Data(png.data(), png.size()));
        tag->addFrame(frame);
    }
}

// Does for a Vorbis comment what SetId3Picture does for an ID3v2 tag. The comment takes ownership
// of the new picture.
void SetXiphPicture(TagLib::Ogg::XiphComment* comment, const std::vector<std::uint8_t>& png) {
    comment->removeAllPictures();
    if (!png.empty()) {
        comment->addPicture(NewFlacPicture(png));
    }
}

} // namespace

TTrackTags ReadTrackTags(const void* data, std::size_t size) {
    SilenceTagLib();
    TTrackTags tags;
    // Empty or too large data gives empty tags, the same answer as for an unknown format. The
    // limit is 2147483647 bytes, which fits the unsigned int that Data narrows to.
    if (size == 0 || size > 0x7fffffffu) {
        return tags;
    }
    // Declared before the file so that it is destroyed after it, since the file works on this
    // stream.
    TMemoryFileStream stream(Data(data, size));
    const std::unique_ptr<TagLib::File> file = OpenFile(&stream);
    if (file == nullptr) {
        return tags;
    }
    if (const TagLib::Tag* tag = file->tag()) {
        tags.Title = Utf8(tag->title());
        tags.Artist = Utf8(tag->artist());
    }
    using namespace TagLib;
    // Texts come through the common tag, but pictures have no common access, so the concrete class
    // decides where to look.
    if (auto* flac = dynamic_cast<FLAC::File*>(file.get())) {
        tags.Picture = FlacPicture(flac->pictureList());
        // A FLAC file can keep pictures in blocks of its own or inside its Vorbis comment; the
        // comment is asked only when the blocks give nothing.
        if (tags.Picture.empty() && flac->hasXiphComment()) {
            tags.Picture = FlacPicture(flac->xiphComment()->pictureList());
        }
    } else if (auto* vorbis = dynamic_cast<Ogg::Vorbis::File*>(file.get())) {
        tags.Picture = FlacPicture(vorbis->tag()->pictureList());
    } else if (auto* opus = dynamic_cast<Ogg::Opus::File*>(file.get())) {
        tags.Picture = FlacPicture(opus->tag()->pictureList());
    } else if (auto* mpeg = dynamic_cast<MPEG::File*>(file.get())) {
        // A null goes to Id3Picture when the file has no ID3v2 tag, and that yields no picture.
        tags.Picture = Id3Picture(mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr);
    } else if (auto* wav = dynamic_cast<RIFF::WAV::File*>(file.get())) {
        tags.Picture = Id3Picture(wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr);
    } else if (auto* aiff = dynamic_cast<RIFF::AIFF::File*>(file.get())) {
        tags.Picture = Id3Picture(aiff->hasID3v2Tag() ? aiff->tag() : nullptr);
    }
    return tags;
}

std::optional<TTaggedFile> RetagFile(const std::vector<std::uint8_t>& bytes,
                                     const TTagsToWrite& tags) {
    SilenceTagLib();
    if (bytes.empty() || bytes.size() > 0x7fffffffu) {
        return std::nullopt;
    }
    // Saving edits this copy in memory, so the caller's bytes are never changed.
    TMemoryFileStream stream(Data(bytes.data(), bytes.size()));
    std::unique_ptr<TagLib::File> file = OpenFile(&stream);
    if (file == nullptr) {
        return std::nullopt;
    }
    using namespace TagLib;
    // Vorbis comments count tracks in a field of their own; ID3 frames write "n/N".
    const bool xiph = dynamic_cast<FLAC::File*>(file.get()) != nullptr ||
                      dynamic_cast<Ogg::File*>(file.get()) != nullptr;
    // Starts from the texts the file already has, so that those not replaced below are written
    // back with the rest.
    PropertyMap properties = file->properties();
    properties.replace("TITLE", Text(tags.Title));
    properties.replace("ARTIST", Text(tags.Artist));
    properties.replace("ALBUM", Text(tags.Album));
    if (xiph) {
        // Track 3 of 12 becomes the two fields 3 and 12 here, and the single text 3/12 in the
        // other branch.
        properties.replace("TRACKNUMBER", String::number(tags.Track));
        properties.replace("TRACKTOTAL", String::number(tags.TrackCount));
    } else {
        properties.replace("TRACKNUMBER",
                           String::number(tags.Track) + "/" + String::number(tags.TrackCount));
    }
    // An empty text removes its field, so the file gets no blank title, artist or album and does
    // not keep its old one either.
    for (const char* key : {"TITLE", "ARTIST", "ALBUM"}) {
        if (properties[key].toString().isEmpty()) {
            properties.erase(key);
        }
    }
    // TagLib makes the file's texts match this map, removing those it supports that are absent
    // from it.
    file->setProperties(properties);

    TTaggedFile tagged;
    bool saved = false;
    if (auto* flac = dynamic_cast<FLAC::File*>(file.get())) {
        // Both places that ReadTrackTags looks in are cleared, so no old picture remains beside
        // the cover. Passing true creates the Vorbis comment when the file has none.
        flac->removePictures();
        flac->xiphComment(true)->removeAllPictures();
        if (!tags.CoverPng.empty()) {
            flac->addPicture(NewFlacPicture(tags.CoverPng));
        }
        // Only the Vorbis comment: ID3 tags in FLAC files are not read by most players.
        flac->strip(FLAC::File::ID3v1 | FLAC::File::ID3v2);
        tagged.Extension = "flac";
        saved = flac->save();
    } else if (auto* vorbis = dynamic_cast<Ogg::Vorbis::File*>(file.get())) {
        SetXiphPicture(vorbis->tag(), tags.CoverPng);
        tagged.Extension = "ogg";
        saved = vorbis->save();
    } else if (auto* opus = dynamic_cast<Ogg::Opus::File*>(file.get())) {
        SetXiphPicture(opus->tag(), tags.CoverPng);
        tagged.Extension = "opus";
        saved = opus->save();
    } else if (auto* mpeg = dynamic_cast<MPEG::File*>(file.get())) {
        // Passing true creates the ID3v2 tag when the file has none, so SetId3Picture gets a tag
        // to work on.
        SetId3Picture(mpeg->ID3v2Tag(true), tags.CoverPng);
        tagged.Extension = "mp3";
        // Writes an ID3v2.4 tag alone and strips the other kinds, so that no older tag remains
        // with different texts.
        saved = mpeg->save(MPEG::File::ID3v2, File::StripOthers, ID3v2::v4);
    } else if (auto* wav = dynamic_cast<RIFF::WAV::File*>(file.get())) {
        SetId3Picture(wav->ID3v2Tag(), tags.CoverPng);
        tagged.Extension = "wav";
        // Unlike for MP3, both of the tags a WAV file can hold are written and neither is
        // stripped.
        saved = wav->save(RIFF::WAV::File::AllTags, File::StripNone, ID3v2::v4);
    } else if (auto* aiff = dynamic_cast<RIFF::AIFF::File*>(file.get())) {
        SetId3Picture(aiff->tag(), tags.CoverPng);
        tagged.Extension = "aiff";
        saved = aiff->save();
    }
    // Also covers a file that none of the branches took, as saved starts out false.
    if (!saved) {
        return std::nullopt;
    }
    // Read from the stream, which the save has rewritten, and only once the save has succeeded.
    tagged.Bytes = Bytes(*stream.data());
    return tagged;
}
