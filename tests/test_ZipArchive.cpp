// Tests of the content locator against real zip archives written with libzip.
#include "Resource.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

// The largest single allocation the program asked for, so a test can tell that a huge declared
// size was refused before any buffer for it was made.
static std::atomic<std::size_t> LargestAllocation{0};

// Replaces the allocator for the whole test program, so buffers that the code under test makes
// with new, strings and vectors are recorded too. The default operator new[] forwards here. Direct
// calls to malloc, as a C library makes them, are not seen.
void* operator new(std::size_t size) {
    std::size_t seen = LargestAllocation.load();
    // Raises the maximum without a lock. A failed exchange reloads seen: with 100 stored and 300
    // wanted, if another thread stores 500 first, the exchange fails, seen becomes 500 and the
    // loop ends with the larger value kept.
    while (size > seen && !LargestAllocation.compare_exchange_weak(seen, size)) {
    }
    // malloc(0) may return null, which would be taken for exhausted memory, yet operator new must
    // return a valid pointer even for size 0.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Must match the malloc above; memory from one allocator can't go back to another.
void operator delete(void* p) noexcept {
    std::free(p);
}
// The compiler may choose this sized form when it knows the object's size, so it has to free in
// the same way.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using testsupport::TempDir;
using testsupport::WriteZip;
using testsupport::ZipMember;

std::string StreamText(const TMemoryStream& stream) {
    return std::string(stream.View());
}

// Zip headers store numbers with the low byte first, so the loop starts at the highest: 40 00 00
// 00 in hex gives 0x40 = 64. The caller makes sure that at + 3 lies inside the string.
std::uint32_t ReadLE32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        // char may be signed; without the cast a byte such as 0x80 would be sign-extended over the
        // bits already gathered.
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

// The inverse of ReadLE32. It overwrites four bytes in place, so the offsets in the rest of the
// archive stay right.
void WriteLE32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

// Where the data of the first member starts (the local header is at offset 0).
std::size_t FirstMemberData(const std::string& archive) {
    const std::size_t nameLength =
        static_cast<std::uint8_t>(archive[26]) | static_cast<std::uint8_t>(archive[27]) << 8;
    const std::size_t extraLength =
        static_cast<std::uint8_t>(archive[28]) | static_cast<std::uint8_t>(archive[29]) << 8;
    // A local header has 30 fixed bytes, then the name and the extra field, whose lengths stand at
    // 26 and 28. A six-letter name without an extra field puts the data at 36.
    return 30 + nameLength + extraLength;
}

TEST(Resource, ExtractsMembersByExactName) {
    TempDir dir;
    std::string binary(200000, '\0');
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(7);
    for (char& c : binary) {
        c = static_cast<char>(random() & 0x0F); // compressible, with NUL bytes
    }
    ASSERT_TRUE(WriteZip(dir / "disc.zip", {{"musicdisc.xml", "<xml/>"},
                                            {"data/track.bin", binary},
                                            {"Stored.txt", "kept as is", true},
                                            {"empty", ""}}));
    TResource resource;
    resource.AddSource((dir / "disc.zip").string());
    ASSERT_EQ(resource.SourceCount(), 1);
    ASSERT_EQ(resource.Sources.size(), 1u);
    EXPECT_EQ(resource.Sources[0]->Name, (dir / "disc.zip").string());

    struct Case {
        std::string Member;
        bool Found;
        std::string Bytes;
    };
    // Names match as whole byte strings. The last case is 15 bytes long, 13 letters, a NUL and an
    // x, and must not be cut at the NUL and found as musicdisc.xml.
    const Case cases[] = {
        {"musicdisc.xml", true, "<xml/>"},
        {"data/track.bin", true, binary},
        {"Stored.txt", true, "kept as is"},
        {"empty", true, ""},
        {"MusicDisc.xml", false, ""}, // case counts
        {"stored.txt", false, ""},
        {"track.bin", false, ""},      // no directory prefix matching
        {"musicdisc.xml ", false, ""}, // nor trailing blanks
        {"", false, ""},
        {std::string("musicdisc.xml\0x", 15), false, ""},
    };
    for (const Case& c : cases) {
        TMemoryStream stream;
        EXPECT_EQ(resource.Extract(c.Member, stream), c.Found) << c.Member;
        // A successful extraction leaves the stream rewound, ready to be read from the start; a
        // failed one leaves it at 0 as well.
        EXPECT_EQ(stream.Position(), 0u) << c.Member;
        // Comparing inside EXPECT_TRUE keeps the 200000 binary bytes out of a failure message.
        EXPECT_TRUE(StreamText(stream) == c.Bytes) << c.Member;
    }
}

TEST(Resource, MissingArchiveOrNoSourceGivesFalse) {
    TempDir dir;
    TResource none;
    TMemoryStream stream;
    EXPECT_FALSE(none.Extract("musicdisc.xml", stream));
    EXPECT_EQ(stream.Size(), 0u);

    TResource missing;
    missing.AddSource((dir / "absent.zip").string());
    EXPECT_FALSE(missing.Extract("musicdisc.xml", stream));
    EXPECT_EQ(stream.Size(), 0u);
    EXPECT_EQ(stream.Position(), 0u);

    // A folder, and a file that is no archive at all.
    testsupport::WriteFile(dir / "text.zip", "just some text, no zip");
    TResource odd;
    odd.AddSource(dir.Path().string());
    odd.AddSource((dir / "text.zip").string());
    EXPECT_FALSE(odd.Extract("musicdisc.xml", stream));
    EXPECT_EQ(stream.Size(), 0u);
}

TEST(Resource, FirstSourceHoldingTheMemberWins) {
    TempDir dir;
    ASSERT_TRUE(WriteZip(dir / "a.zip", {{"shared", "from a"}, {"only-a", "a"}}));
    ASSERT_TRUE(WriteZip(dir / "b.zip", {{"shared", "from b"}, {"only-b", "b"}}));
    TResource resource;
    resource.AddSource((dir / "missing.zip").string());
    resource.AddSource((dir / "a.zip").string());
    resource.AddSource((dir / "b.zip").string());
    // The count includes the archive that doesn't exist: a source that can't be opened shows up in
    // Extract, not here.
    EXPECT_EQ(resource.SourceCount(), 3);

    // Sources are searched in the order they were added. The missing one is passed over, "shared"
    // stops at a.zip, and "only-b" falls through to b.zip.
    const std::pair<std::string, std::string> expected[] = {
        {"shared", "from a"}, {"only-a", "a"}, {"only-b", "b"}};
    for (const auto& [member, bytes] : expected) {
        TMemoryStream stream;
        ASSERT_TRUE(resource.Extract(member, stream)) << member;
        EXPECT_EQ(StreamText(stream), bytes);
        EXPECT_EQ(stream.Position(), 0u);
    }
    TMemoryStream stream;
    EXPECT_FALSE(resource.Extract("nowhere", stream));
}

TEST(Resource, MemorySourceBehavesLikeAFile) {
    TempDir dir;
    ASSERT_TRUE(WriteZip(dir / "disc.zip", {{"musicdisc.xml", "<disc/>"}}));
    const std::string archive = testsupport::ReadFile(dir / "disc.zip");

    TResource resource;
    resource.AddMemorySource({});                                  // empty: no archive
    resource.AddMemorySource(std::vector<std::uint8_t>(10, 0x50)); // not a zip
    resource.AddMemorySource(std::vector<std::uint8_t>(archive.begin(), archive.end()));
    EXPECT_EQ(resource.SourceCount(), 3);
    TMemoryStream stream;
    ASSERT_TRUE(resource.Extract("musicdisc.xml", stream));
    EXPECT_EQ(StreamText(stream), "<disc/>");
    // Every extraction opens the archive anew.
    TMemoryStream again;
    // The bytes of a memory source must survive the first extraction, since the second reads them
    // again.
    EXPECT_TRUE(resource.Extract("musicdisc.xml", again));
    TMemoryStream missing;
    EXPECT_FALSE(resource.Extract("other", missing));
    EXPECT_EQ(missing.Size(), 0u);
}

TEST(Resource, DamagedArchivesGiveFalse) {
    TempDir dir;
    const std::string payload(4000, 'x');
    ASSERT_TRUE(WriteZip(dir / "good.zip", {{"member", payload, true}, {"other", "abc"}}));
    const std::string good = testsupport::ReadFile(dir / "good.zip");

    std::string corrupted = good; // one byte of the stored data flipped: CRC failure at the end
    // The member is stored uncompressed, so offset 2000 of its data is a payload byte and flipping
    // it changes no length. The checksum can only be judged after the last byte, so Extract has to
    // discard what it has already read.
    corrupted[FirstMemberData(good) + payload.size() / 2] ^= 0x01;

    struct Case {
        const char* Label;
        std::string Bytes;
    };
    const Case cases[] = {
        {"cut in half", good.substr(0, good.size() / 2)},
        {"central directory cut off", good.substr(0, good.size() - 10)},
        {"crc failure", corrupted},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(dir / "bad.zip", c.Bytes);
        TResource fromFile;
        fromFile.AddSource((dir / "bad.zip").string());
        TResource fromMemory;
        fromMemory.AddMemorySource(std::vector<std::uint8_t>(c.Bytes.begin(), c.Bytes.end()));
        // The same damaged bytes go in once as a file and once from memory, and both ways must
        // fail alike.
        for (TResource* resource : {&fromFile, &fromMemory}) {
            TMemoryStream stream;
            EXPECT_FALSE(resource->Extract("member", stream)) << c.Label;
            EXPECT_EQ(stream.Size(), 0u) << c.Label;
            EXPECT_EQ(stream.Position(), 0u) << c.Label;
        }
    }
    // The undamaged member of the CRC case still reads.
    TResource resource;
    resource.AddMemorySource(std::vector<std::uint8_t>(corrupted.begin(), corrupted.end()));
    TMemoryStream stream;
    EXPECT_TRUE(resource.Extract("other", stream));
    EXPECT_EQ(StreamText(stream), "abc");
}

TEST(Resource, OversizedDeclaredMemberIsRefusedBeforeAllocating) {
    TempDir dir;
    ASSERT_TRUE(WriteZip(dir / "disc.zip", {{"big", std::string(64, 'b'), true}}));
    const std::string archive = testsupport::ReadFile(dir / "disc.zip");
    // This signature opens a central directory entry, the second place where the member's size is
    // declared.
    const std::size_t central = archive.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    // Both asserts confirm the offsets before anything is patched: the uncompressed size stands at
    // 22 in a local header and at 24 in a central entry.
    ASSERT_EQ(ReadLE32(archive, 22), 64u);
    ASSERT_EQ(ReadLE32(archive, central + 24), 64u);

    // One size is just past the limit. The other is near the top of 32 bits but below 0xFFFFFFFF,
    // which zip reserves to say that the size stands in a zip64 field.
    for (const std::uint32_t declared :
         {static_cast<std::uint32_t>(MaxMemberSize + 1), std::uint32_t{0xFFFFFFF0}}) {
        std::string patched = archive;
        WriteLE32(patched, 22, declared);           // local header, uncompressed size
        WriteLE32(patched, central + 24, declared); // central directory, uncompressed size
        testsupport::WriteFile(dir / "patched.zip", patched);
        TResource resource;
        resource.AddSource((dir / "patched.zip").string());
        // Reset right before the extraction, so that building the patched archive doesn't count.
        LargestAllocation = 0;
        TMemoryStream stream;
        EXPECT_FALSE(resource.Extract("big", stream)) << declared;
        // 16 MiB leaves room for the ordinary buffers used in opening an archive.
        EXPECT_LT(LargestAllocation.load(), std::size_t{16} << 20) << declared;
        EXPECT_EQ(stream.Size(), 0u);
    }
}

} // namespace
