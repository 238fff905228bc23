// musicdisc --export on the sample disc and on small discs the tests make: the files read back
// through TagLib with the disc's texts and cover, modules decoded against the player's render and
// openmpt123's, streams decoded to the same audio, the same bytes twice, safe names, refusals and
// interrupts that leave nothing behind, and a track that does not decode left out by name.
#include "Decoders.h"
#include "DiscExport.h"
#include "DiscFixture.h"
#include "ModWriter.h"
#include "ProgramRun.h"
#include "SoundWriter.h"
#include "TestSupport.h"
#include "TrackRender.h"
#include "TrackTags.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using testsupport::ReadFile;

namespace {

// Adjacent string literals join at compile time, so MUSICDISC_BINARY_DIR must be a quoted literal,
// and the disc must already lie in that folder when the tests run.
const fs::path SampleDisc = MUSICDISC_BINARY_DIR "/musicdisc.zip";

// Copies by iterator range, so zero bytes inside binary data survive. The decoders and the tag
// comparison want unsigned bytes, while the file and zip helpers hand out strings.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Every sample of a file as libsndfile decodes it, 16 bits interleaved.
std::vector<std::int16_t> DecodedFile(const fs::path& path, int& rate) {
    // libsndfile expects the format field to be zero when it opens a self-describing file for
    // reading, hence the empty braces.
    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    // On failure rate keeps the caller's value. The callers start it at 0, so an unreadable export
    // also fails the 44100 check.
    if (sound == nullptr) {
        return {};
    }
    rate = info.samplerate;
    std::vector<std::int16_t> samples;
    std::int16_t block[4096];
    sf_count_t read = 0;
    // sf_read_short counts single values, not frames, so the result is directly the number of
    // array elements to append. Zero ends the loop at the end of the file.
    while ((read = sf_read_short(sound, block, 4096)) > 0) {
        samples.insert(samples.end(), block, block + read);
    }
    sf_close(sound);
    return samples;
}

// What the player's stream decoder gives for data, whole.
std::vector<std::int16_t> StreamDecoded(const std::vector<std::uint8_t>& data) {
    const auto decoder = audiodecode::TStreamDecoder::Open(data.data(), data.size());
    std::vector<std::int16_t> samples;
    // Data that cannot be opened gives an empty vector, so two failed decodes would compare equal.
    // Callers pair the comparison with a check that the original's audio is not empty where that
    // matters.
    if (decoder == nullptr) {
        return samples;
    }
    // Read counts frames of two channels: 1024 frames fill the 2048 values of block, and a last
    // read of 100 frames appends 200.
    std::int16_t block[2048];
    std::size_t frames = 0;
    while ((frames = decoder->Read(block, 1024)) > 0) {
        samples.insert(samples.end(), block, block + 2 * frames);
    }
    return samples;
}

// The song list of a description, in order: member, title, artist, type.
struct TSong {
    std::string Member, Title, Artist;
    // 0 marks a module, which is checked as rendered audio in FLAC. 1 marks a stream, whose
    // decoded audio must match the original's.
    int Type;
};
// The order is the track order: entry i belongs to track i + 1 and to names[i] in the sample test,
// so all three must change together.
const std::vector<TSong> SampleSongs = {
    {"first_frost.xm", "First Frost", "Lumvale", 0},
    {"sleighride.ogg", "Midnight Sleighride", "Lumvale and Kestrin", 1},
    {"candle_waltz.flac", "Candle Waltz", "Ilvo Marrant", 1},
    {"ice_garden.mp3", "Ice Garden", "Lumvale", 1},
    {"lumvale_lights.xm", "Lumvale Lights", "Lumvale", 0},
};

// The output folder comes before the disc on the command line. The limit of 120000 ms gives a full
// export two minutes.
programrun::Result Export(const fs::path& folder, const fs::path& disc, int limitMs = 120000) {
    return programrun::Run({"--export", QString::fromStdString(folder.string()),
                            QString::fromStdString(disc.string())},
                           limitMs);
}

// A disc folder of the fixture's complete disc with songs in place of its two.
fs::path MakeDisc(const fs::path& folder, const std::vector<discfixture::Song>& songs,
                  const std::vector<testsupport::ZipMember>& tracks,
                  const std::string& title = "Test Disc") {
    std::vector<testsupport::ZipMember> members;
    std::vector<std::string> groups;
    // One mesh group per song, numbered from 0: four songs give sphere0 to sphere3. The same list
    // shapes kugeln.obj below, so the mesh follows the song count.
    for (std::size_t i = 0; i < songs.size(); ++i) {
        groups.push_back("sphere" + std::to_string(i));
    }
    // Walks the fixture's members and swaps only what depends on the songs: the description is
    // rewritten, the sphere mesh is rebuilt, and the rest is copied unchanged.
    for (const testsupport::ZipMember& member : discfixture::CompleteDisc()) {
        if (member.Name == "musicdisc.xml") {
            members.push_back(
                {member.Name,
                 discfixture::Description(
                     title, {{"songlist", {}, songs},
                             {"imagelist", {"flake.bmp"}, {}},
                             {"materiallist", {"snow.ini", "spheres.ini"}, {}},
                             {"meshlist",
                              {"flockeA.obj", "flockeB.obj", "lumvale.obj", "kugeln.obj"},
                              {}}})});
        } else if (member.Name == "kugeln.obj") {
            members.push_back({member.Name, discfixture::TetrahedraObj(groups, "spheres")});
        } else if (member.Name != "one.wav" && member.Name != "two.wav") {
            // The fixture's own two tracks are dropped here because a test may supply tracks with
            // the same names, which would otherwise be in the list twice.
            members.push_back(member);
        }
    }
    members.insert(members.end(), tracks.begin(), tracks.end());
    // The result is an unpacked folder, not a zip, so the tests that use it also cover export from
    // a directory.
    testsupport::WriteFolder(folder, members);
    return folder;
}

} // namespace

// Checks the naming rules one case at a time. In "../../etc/passwd" the leading dots go, each
// slash becomes an underscore and the inner dots stay, giving "_.._etc_passwd". A title with
// nothing usable leaves the bare number, without a trailing space.
TEST(ExportFileName, NamesStayInsideTheFolder) {
    // 199 one-byte letters plus the two bytes of "é" make 201, so the 200-byte limit falls in the
    // middle of that character and the whole of it has to go.
    const std::string longTitle = std::string(199, 'a') + "é and more";
    struct TCase {
        std::int32_t Number;
        std::string Title;
        std::string Name;
    } cases[] = {
        {1, "First Frost", "01 First Frost.flac"},
        {12, "a/b\\c", "12 a_b_c.flac"},
        {3, "../../etc/passwd", "03 _.._etc_passwd.flac"},
        {4, "...hidden", "04 hidden.flac"},
        {5, "tab\there\nnew  line", "05 tab here new line.flac"},
        {6, "Why? \"Now\": <a|b*>", "06 Why_ _Now__ _a_b__.flac"},
        {7, "", "07.flac"},
        {8, " . ", "08.flac"},
        {123, "x", "123 x.flac"},
        // Cut at 200 bytes, not inside the two bytes of "é".
        {9, longTitle, "09 " + std::string(199, 'a') + ".flac"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ExportFileName(c.Number, c.Title, "flac"), c.Name) << c.Title;
        // filename() returns only what follows the last separator, so equality with the whole name
        // proves that no separator is left in it. A name such as "a/b.flac" would come back as
        // "b.flac".
        EXPECT_EQ(fs::path(ExportFileName(c.Number, c.Title, "flac")).filename().string(),
                  ExportFileName(c.Number, c.Title, "flac"));
    }
}

TEST(Export, SampleDiscReadsBackTaggedWithTheCoverAndDecodesToThePlayersAudio) {
    testsupport::TempDir dir;
    const programrun::Result run = Export(dir / "out", SampleDisc);
    ASSERT_TRUE(run.Succeeded()) << run.Err;
    // A carriage return would be the trace of a progress line that redraws itself. Here the output
    // is captured, not shown on a terminal.
    EXPECT_EQ(run.Out.find('\r'), std::string::npos) << "no progress line off a terminal";
    EXPECT_EQ(run.Err, "");

    // The first five names run parallel to SampleSongs, and the loops below index them by song.
    // The playlist and the cover must stay at the end. Modules become FLAC, while streams keep
    // their own format.
    const std::vector<std::string> names = {"01 First Frost.flac",
                                            "02 Midnight Sleighride.ogg",
                                            "03 Candle Waltz.flac",
                                            "04 Ice Garden.mp3",
                                            "05 Lumvale Lights.flac",
                                            "Lumvale X-mas EP 2k+4.m3u8",
                                            "cover.png"};
    // Comparing whole sets also catches extra files, such as a temporary one left in the folder.
    EXPECT_EQ(testsupport::EntryNames(dir / "out"),
              std::set<std::string>(names.begin(), names.end()));

    const std::string cover = ReadFile(dir / "out" / "cover.png");
    const QImage image = QImage::fromData(QByteArray(cover.data(), qsizetype(cover.size())), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(512, 512));
    // The scene, not an empty picture: the glow and the spheres light many pixels.
    int lit = 0;
    // Every fourth pixel in both directions gives 128 x 128 = 16384 samples, so the threshold of
    // 1000 asks for about 6 percent of them to be brighter than grey 40.
    for (int y = 0; y < 512; y += 4)
        for (int x = 0; x < 512; x += 4)
            lit += qGray(image.pixel(x, y)) > 40;
    EXPECT_GT(lit, 1000);

    const std::vector<testsupport::ZipMember> members = testsupport::ReadZip(SampleDisc);
    // Returns a copy of the named member's bytes from the disc, or an empty vector if there is no
    // such name.
    auto member = [&](const std::string& name) {
        for (const auto& m : members)
            if (m.Name == name)
                return Bytes(m.Bytes);
        return std::vector<std::uint8_t>{};
    };
    // openmpt123 writes its WAV beside the module it is given, so the modules are copied to a
    // folder of their own, away from the export.
    fs::path wavFolder = dir / "openmpt123";
    fs::create_directories(wavFolder);
    for (std::size_t i = 0; i < SampleSongs.size(); ++i) {
        const TSong& song = SampleSongs[i];
        const fs::path file = dir / "out" / names[i];
        SCOPED_TRACE(names[i]);
        TagLib::FileRef ref(file.c_str());
        // The tag calls below go through pointers that are null for an unreadable file, so the
        // test has to stop here.
        ASSERT_FALSE(ref.isNull());
        EXPECT_EQ(ref.tag()->title().to8Bit(true), song.Title);
        EXPECT_EQ(ref.tag()->artist().to8Bit(true), song.Artist);
        EXPECT_EQ(ref.tag()->album().to8Bit(true), "Lumvale X-mas EP 2k+4");
        EXPECT_EQ(ref.tag()->track(), i + 1);
        const TagLib::PropertyMap properties = ref.file()->properties();
        // Tag formats store the track total differently: either in a TRACKTOTAL field of its own,
        // or joined to the number. For the fourth song both "5" and "4/5" pass.
        const std::string total = properties.contains("TRACKTOTAL")
                                      ? properties["TRACKTOTAL"].toString().to8Bit()
                                      : properties["TRACKNUMBER"].toString().to8Bit();
        EXPECT_TRUE(total == "5" || total == std::to_string(i + 1) + "/5") << total;
        const std::string bytes = ReadFile(file);
        EXPECT_EQ(ReadTrackTags(bytes.data(), bytes.size()).Picture, Bytes(cover));

        const std::vector<std::uint8_t> original = member(song.Member);
        int rate = 0;
        if (song.Type == 0) {
            // The player's own render, and openmpt123's of the same module.
            const auto render = RenderModule(original.data(), original.size());
            ASSERT_TRUE(render);
            const std::vector<std::int16_t> exported = DecodedFile(file, rate);
            EXPECT_EQ(rate, 44100);
            // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not every
            // sample of a song.
            EXPECT_TRUE(exported == *render) << exported.size() << " " << render->size();
            const fs::path module = wavFolder / song.Member;
            testsupport::WriteFile(module, std::string(original.begin(), original.end()));
            // The options have to match the player's render for an exact comparison: same rate,
            // integer samples, no dither and the first subsong. With --force an existing output
            // file does not stop the run.
            const programrun::Result rendered = programrun::RunTool(
                "openmpt123",
                {"--render", "--samplerate", "44100", "--no-float", "--dither", "0", "--subsong",
                 "0", "--force", "-q", QString::fromStdString(module.string())});
            ASSERT_TRUE(rendered.Succeeded()) << rendered.Err;
            int wavRate = 0;
            // The renderer appends ".wav" to the full module name, so first_frost.xm gives
            // first_frost.xm.wav.
            EXPECT_TRUE(DecodedFile(module.string() + ".wav", wavRate) == exported);
        } else {
            // The file bytes differ from the original because tags and cover were added, so the
            // decoded audio is compared. The next check rules out a match between two empty
            // results.
            EXPECT_TRUE(StreamDecoded(Bytes(bytes)) == StreamDecoded(original));
            EXPECT_FALSE(StreamDecoded(original).empty());
        }
    }
    const std::string playlist = ReadFile(dir / "out" / "Lumvale X-mas EP 2k+4.m3u8");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(playlist.rfind("#EXTM3U\n#EXTINF:", 0), 0u) << playlist;
    for (std::size_t i = 0; i < SampleSongs.size(); ++i) {
        // The match begins at the comma after the duration, so the seconds are not checked. The
        // first entry must contain ",Lumvale - First Frost", a line break and "01 First
        // Frost.flac".
        EXPECT_NE(playlist.find("," + SampleSongs[i].Artist + " - " + SampleSongs[i].Title + "\n" +
                                names[i] + "\n"),
                  std::string::npos)
            << playlist;
    }

    // The same disc gives the same bytes.
    ASSERT_TRUE(Export(dir / "again", SampleDisc).Succeeded());
    // The second run needs a new folder, since one that already holds files is refused. The
    // playlist and the cover are compared too, not just the tracks.
    for (const std::string& name : names) {
        EXPECT_TRUE(ReadFile(dir / "out" / name) == ReadFile(dir / "again" / name)) << name;
    }
}

TEST(Export, RefusalsAndInterruptsLeaveTheFolderAsItWas) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "busy");
    // A single hidden file is enough for the folder to count as occupied, and it must still be
    // there, alone, after the refusal.
    testsupport::WriteFile(dir / "busy" / ".keep", "mine");
    const programrun::Result busy = Export(dir / "busy", SampleDisc);
    EXPECT_EQ(busy.ExitCode, 1);
    EXPECT_NE(busy.Err.find("nothing written"), std::string::npos) << busy.Err;
    EXPECT_EQ(testsupport::EntryNames(dir / "busy"), std::set<std::string>{".keep"});

    const programrun::Result missing = Export(dir / "out", dir / "nothing.zip");
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Err.find("nothing.zip"), std::string::npos) << missing.Err;
    EXPECT_FALSE(fs::exists(dir / "out"));

    // An interrupt while a long module renders: no folder, and the signal's own ending.
    const fs::path disc = MakeDisc(dir / "long", {{"long.mod", "Long", "Someone", "9:00", "0"}},
                                   {{"long.mod", [] {
                                         const auto bytes = testsupport::MakeModule(64, 120);
                                         return std::string(bytes.begin(), bytes.end());
                                     }()}});
    // Started directly and not through programrun::Run, because the test needs the process id
    // while the export is still running.
    QProcess process;
    process.start(programrun::ProgramPath(),
                  {"--export", QString::fromStdString((dir / "cut").string()),
                   QString::fromStdString(disc.string())});
    // Must stop the test on failure: an unstarted process has id 0, and kill with 0 would signal
    // the test's own process group.
    ASSERT_TRUE(process.waitForStarted());
    // Past the cover, into the render.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20000));
    const std::string said = process.readAllStandardError().toStdString();
    // Qt reports CrashExit for a process ended by a signal, so a handler that cleaned up and then
    // returned an ordinary exit code would fail here.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << said;
    EXPECT_NE(said.find("interrupted; nothing written"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(dir / "cut"));
    // Looks beside the target as well: a working folder with "cut" anywhere in its name would show
    // up in the parent.
    std::set<std::string> left = testsupport::EntryNames(dir.Path());
    for (const std::string& name : left) {
        EXPECT_EQ(name.find("cut"), std::string::npos) << name << " left behind";
    }
}

TEST(Export, ATrackThatDoesNotDecodeIsNamedAndLeftOutAndHostileTitlesStayInside) {
    testsupport::TempDir dir;
    auto sound = [](int format) {
        const auto bytes = testsupport::WriteSound(
            format, 22050, 2, testsupport::SineFrames(22050, 2, 11025, 440.0, 8000));
        return std::string(bytes.begin(), bytes.end());
    };
    // AU takes no tags: it goes as the player plays it, into FLAC.
    const std::string au = sound(SF_FORMAT_AU | SF_FORMAT_PCM_16);
    // The second track begins with the Ogg marker but holds plain text after it. The third has no
    // artist, and the slash in the disc title tests the playlist's name.
    const fs::path disc = MakeDisc(dir / "disc",
                                   {{"one.wav", "../../escape", "Someone", "0:01", "1"},
                                    {"broken.ogg", "Broken", "Someone", "0:01", "1"},
                                    {"two.wav", ".hidden/Track", "", "0:02", "1"},
                                    {"four.au", "Sun", "Someone", "0:01", "1"}},
                                   {{"one.wav", discfixture::WavBytes(1.0)},
                                    {"broken.ogg", "OggS this is no Ogg stream at all"},
                                    {"two.wav", discfixture::WavBytes(2.0)},
                                    {"four.au", au}},
                                   "A/B");
    const programrun::Result run = Export(dir / "out", disc);
    // One bad track makes the exit code 1 even though the others are written, unlike a refusal,
    // which writes nothing.
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    EXPECT_NE(run.Err.find("track 2 \"Broken\""), std::string::npos) << run.Err;
    // The numbers keep their gap: track 2 is missing and the next file is still 03, so names agree
    // with the disc's order.
    EXPECT_EQ(testsupport::EntryNames(dir / "out"),
              (std::set<std::string>{"01 _.._escape.wav", "03 hidden_Track.wav", "04 Sun.flac",
                                     "A_B.m3u8", "cover.png"}));
    const std::string flac = ReadFile(dir / "out" / "04 Sun.flac");
    EXPECT_EQ(ReadTrackTags(flac.data(), flac.size()).Artist, "Someone");
    EXPECT_FALSE(StreamDecoded(Bytes(au)).empty());
    // FLAC is lossless, so the converted track has to match sample for sample.
    EXPECT_TRUE(StreamDecoded(Bytes(flac)) == StreamDecoded(Bytes(au)));
    // Nothing but the source disc and the finished export may remain in the parent folder.
    EXPECT_EQ(testsupport::EntryNames(dir.Path()), (std::set<std::string>{"disc", "out"}));
    const std::string wav = ReadFile(dir / "out" / "01 _.._escape.wav");
    const TTrackTags tags = ReadTrackTags(wav.data(), wav.size());
    // Only the file name is cleaned. The tag keeps the title exactly as the disc gives it, slashes
    // and dots included.
    EXPECT_EQ(tags.Title, "../../escape");
    EXPECT_EQ(StreamDecoded(Bytes(wav)), StreamDecoded(Bytes(discfixture::WavBytes(1.0))));
}
