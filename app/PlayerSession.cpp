// The player's session: loading and reloading the disc, the folder watch, the commands, the
// problems of each load and the state the media controls read.
#include "PlayerSession.h"

#include "DiscProblems.h"
#include "DiscWatch.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QStringDecoder>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace {

// How long changes in a disc folder are gathered before it is reloaded, in milliseconds.
constexpr int ReloadDelay = 300;
// How often the sound device is looked at, in milliseconds.
constexpr int SoundWatchInterval = 250;
// How far Left and Right move within a track, in microseconds.
constexpr std::int64_t SeekStep = 5000000;
// How often the engine is asked whether a track ended, in milliseconds: the track that follows
// already plays, this only tells the window and the media controls.
constexpr int PlaybackWatchInterval = 20;

bool IsFolder(const std::string& path) {
    std::error_code error; // a path that cannot be looked at is not found
    return std::filesystem::is_directory(path, error);
}

// The folder at a path, as the file system knows it: renamed away and another put in its place,
// it is another folder. Nothing there: none.
std::optional<std::pair<unsigned long, unsigned long>> IdentityOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return std::pair<unsigned long, unsigned long>(status.st_dev, status.st_ino);
}

} // namespace

QString DisplayText(const std::string& text) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!utf8.hasError()) {
        return decoded;
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string StartNoticeFor(const TProblem& first, std::size_t count, const std::string& source) {
    std::filesystem::path path(source);
    if (!path.has_filename()) {
        path = path.parent_path(); // a folder given as "disc/"
    }
    const std::string name = path.filename().string();
    switch (first.Kind) {
    case TProblemKind::SourceNotFound:
        return "disc not found: " + name;
    case TProblemKind::ArchiveUnreadable:
        return "not a zip archive: " + name;
    case TProblemKind::FolderUnreadable:
        return "folder cannot be read: " + name;
    case TProblemKind::DescriptionMissing:
        return "not a disc: " + name + " holds no " + DiscDescriptionName;
    default:
        break;
    }
    return count == 1 ? std::string("1 problem: musicdisc --check tells it")
                      : std::to_string(count) + " problems: musicdisc --check tells them";
}

std::int64_t StreamPositionMicroseconds(std::uint64_t position) {
    const auto bytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(position));
    if (bytes <= 0) {
        return 0;
    }
    return std::int64_t(bytes / 4) * 1000000 / 44100;
}

TPlayerSession::TPlayerSession(std::string sourcePath, QObject* parent)
    : QObject(parent), Source(std::move(sourcePath)) {
    if (Source.empty()) {
        Source = DefaultArchivePathFor(QCoreApplication::applicationFilePath().toStdString());
    }
    Loaded = std::make_unique<TDisc>(SoundEngine);
    PlaybackWatch = new QTimer(this);
    connect(PlaybackWatch, &QTimer::timeout, this, &TPlayerSession::FollowPlayback);
    PlaybackWatch->start(PlaybackWatchInterval);
}

TPlayerSession::~TPlayerSession() {
    Loaded.reset(); // its channels first, then the engine
}

bool TPlayerSession::StartSound() {
    SoundError = SoundEngine.Open();
    if (SoundError != TAudioError::None) {
        return false;
    }
    SoundEngine.Start();
    WatchSoundDevice();
    return true;
}

void TPlayerSession::StopSound() {
    SoundEngine.Halt();
    SoundEngine.Close();
}

bool TPlayerSession::SeekTo(std::int64_t microseconds) {
    TPlayback& playback = Loaded->Playback;
    const std::int64_t frames =
        microseconds <= 0
            ? 0
            : static_cast<std::int64_t>(static_cast<double>(microseconds) * 44100.0 / 1e6);
    if (!playback.SeekTo(frames)) {
        return false;
    }
    emit Jumped(MediaState().Position);
    return true;
}

bool TPlayerSession::SeekBy(std::int64_t microseconds) {
    return SeekTo(MediaState().Position + microseconds);
}

void TPlayerSession::SetLoopMode(TLoopMode mode) {
    if (mode == Loaded->Playback.LoopMode()) {
        return;
    }
    Loaded->Playback.SetLoopMode(mode);
    emit Changed(TSessionChange::Playback);
}

bool TPlayerSession::FollowPlayback() {
    const bool moved = Loaded->Playback.Poll();
    // A length worked out since the last look is news for the media controls as well.
    const std::int32_t current = Loaded->Playback.CurrentTrack;
    const auto length =
        current >= 0 ? Lengths.Length(static_cast<std::size_t>(current)) : std::nullopt;
    const bool lengthKnown = length.has_value() && (current != LengthTrack || !LengthSeen);
    if (current != LengthTrack) {
        LengthTrack = current;
        LengthSeen = false;
    }
    if (length.has_value()) {
        LengthSeen = true;
    }
    if (moved || lengthKnown) {
        emit Changed(TSessionChange::Playback);
    }
    return moved;
}

void TPlayerSession::CountLengths() {
    std::vector<TTrackLengths::TTrack> tracks;
    for (const TSongInfo& song : Loaded->Playback.Tracks) {
        tracks.push_back({song.Data, song.Kind, song.Loaded});
    }
    Lengths = TTrackLengths(tracks);
    LengthSeen = false;
}

void TPlayerSession::Load(
    const std::function<void(const std::string& message, const std::string& detail)>& showError) {
    Loaded->Resource.AddSource(Source);
    const bool opens = ReportSource();
    const TDescription description = ReadDescription(Loaded->Resource);
    if (description.State == TDescriptionState::Ok) {
        DiscTitle = DisplayText(description.Title);
    }
    Loaded->Load(description);
    // The problem lines go out first: the box waits for the user.
    const std::optional<TProblem> first = opens ? ReportProblems() : std::nullopt;
    if (first) {
        FirstNotice = StartNoticeFor(*first, ProblemLines.size(), Source);
    }
    if (description.State == TDescriptionState::Invalid && showError) {
        showError("xml invalid.",
                  description.Problems.empty() ? std::string() : description.Problems[0].Detail);
    }
    CountLengths();
    if (IsFolder(Source)) {
        FolderWatcher = new QFileSystemWatcher(this);
        ReloadTimer = new QTimer(this);
        ReloadTimer->setSingleShot(true);
        ReloadTimer->setInterval(ReloadDelay);
        connect(ReloadTimer, &QTimer::timeout, this, &TPlayerSession::Reload);
        connect(FolderWatcher, &QFileSystemWatcher::fileChanged, this,
                &TPlayerSession::FolderChanged);
        connect(FolderWatcher, &QFileSystemWatcher::directoryChanged, this,
                &TPlayerSession::FolderChanged);
        WatchFolder(true);
    }
    // Scene preparation, with the view's context current: textures, draw arrays, sphere bounds.
    if (TRenderer* renderer = SceneRenderer ? SceneRenderer() : nullptr) {
        Loaded->Prepare(*renderer);
    }
    // The first track is current.
    Loaded->Playback.CurrentTrack = 0;
    emit Changed(TSessionChange::Disc | TSessionChange::Playback);
}

void TPlayerSession::Close() {
    Closed = true;
    delete PlaybackWatch;
    PlaybackWatch = nullptr;
    delete FolderWatcher;
    FolderWatcher = nullptr;
    delete ReloadTimer;
    ReloadTimer = nullptr;
    delete SoundWatch;
    SoundWatch = nullptr;
}

void TPlayerSession::Reload() {
    if (Closed) {
        return;
    }
    // Watched anew before reading, so that a change made while the disc loads brings another
    // reload; once it is read, its new members too.
    if (FolderWatcher != nullptr) {
        WatchFolder(true);
    }
    TRenderer* renderer = nullptr;
    if (SceneRenderer) {
        renderer = SceneRenderer();
        if (renderer == nullptr) {
            return;
        }
    }
    const bool opens = ReportSource();
    Loaded->Reload(renderer);
    if (Loaded->Description == TDescriptionState::Ok) {
        DiscTitle = DisplayText(Loaded->Title);
    } else if (!opens) {
        DiscTitle.clear(); // the disc is gone, and its title with it
    }
    if (FolderWatcher != nullptr) {
        WatchFolder(false);
    }
    ProblemLines.clear();
    if (opens) {
        // The author is at work on the disc: the traps are worth a line too.
        ReportProblems(true);
    }
    CountLengths();
    const std::size_t problems = opens ? ProblemLines.size() : 1;
    ++Reloads;
    Notice = problems == 0   ? std::string("reloaded")
             : problems == 1 ? std::string("reloaded: 1 problem")
                             : "reloaded: " + std::to_string(problems) + " problems";
    emit Changed(TSessionChange::Disc | TSessionChange::Playback);
}

void TPlayerSession::Execute(TCommand command, std::int32_t value) {
    TPlayback& playback = Loaded->Playback;
    switch (command) {
    case TCommand::PlayTrack:
        playback.Stop();
        playback.CurrentTrack = value;
        playback.Play();
        break;
    case TCommand::Play:
        playback.Play();
        break;
    case TCommand::Pause:
        playback.TogglePause();
        break;
    case TCommand::Stop:
        playback.Stop();
        break;
    case TCommand::Previous:
        playback.PreviousTrack();
        break;
    case TCommand::Next:
        playback.NextTrack();
        break;
    case TCommand::VolumeUp:
        playback.VolumeUp();
        break;
    case TCommand::VolumeDown:
        playback.VolumeDown();
        break;
    case TCommand::SeekBack: {
        const std::int64_t position = MediaState().Position;
        SeekTo(std::max<std::int64_t>(position - SeekStep, 0));
        break;
    }
    case TCommand::SeekOn:
        SeekBy(SeekStep);
        break;
    case TCommand::SeekStart:
        SeekTo(0);
        break;
    case TCommand::None:
        break;
    }
    emit Changed(TSessionChange::Playback);
}

void TPlayerSession::WatchSoundDevice() {
    if (SoundWatch != nullptr || Closed) {
        return;
    }
    // A sound server that restarts, a device unplugged: the engine plays on silently while the
    // device is away and opens it again when it can.
    SoundWatch = new QTimer(this);
    connect(SoundWatch, &QTimer::timeout, this, &TPlayerSession::CheckSoundDevice);
    SoundWatch->start(SoundWatchInterval);
}

void TPlayerSession::CheckSoundDevice() {
    switch (SoundEngine.CheckDevice()) {
    case TDeviceChange::Lost:
        std::cerr << "musicdisc: the sound device is gone; playing on as soon as it is back\n";
        break;
    case TDeviceChange::Restored:
        std::cerr << "musicdisc: the sound device is back\n";
        break;
    case TDeviceChange::None:
        break;
    }
}

bool TPlayerSession::ReportSource() const {
    // A watched folder that went away is the one thing to say: it plays again when it is back.
    std::error_code error; // a path that cannot be looked at is not found
    if (FolderWatcher != nullptr && !std::filesystem::is_directory(Source, error)) {
        std::cerr << "musicdisc: content folder \"" << Source
                  << "\" is gone; it plays again when the folder is back (or on F5)\n";
        return false;
    }
    return true;
}

std::optional<TProblem> TPlayerSession::ReportProblems(bool warnings) {
    ProblemLines.clear();
    const TDiscProblems found = DiscProblems(*Loaded, Source);
    for (const TProblem& problem : found.Problems) {
        ProblemLines.push_back(ProblemLine(problem));
        // One write a line: standard error is unbuffered, and a watcher must not see half a line.
        std::cerr << ("musicdisc: " + ProblemLines.back() + '\n');
    }
    for (const TProblem& warning : warnings ? found.Warnings : std::vector<TProblem>()) {
        std::cerr << ("musicdisc: warning: " + ProblemLine(warning) + '\n');
    }
    if (found.Problems.empty()) {
        return std::nullopt;
    }
    return found.Problems.front();
}

void TPlayerSession::WatchFolder(bool afresh) {
    const TWatchPlan plan = PlanFolderWatch(*Loaded, Source);
    QStringList paths;
    for (const std::string& path : plan.Paths) {
        paths.push_back(QString::fromStdString(path));
    }
    // The folder that holds the disc folder tells when the disc folder is renamed, removed,
    // swapped for another or back again.
    ParentPath = QString::fromStdString(plan.Parent);
    if (IsFolder(plan.Parent)) {
        paths.push_back(ParentPath);
    }
    FolderGone = !plan.FolderFound;
    FolderIdentity = IdentityOf(Source);
    const QStringList watched = FolderWatcher->files() + FolderWatcher->directories();
    QStringList drop;
    for (const QString& path : watched) {
        if (afresh || !paths.contains(path)) {
            drop.push_back(path);
        }
    }
    if (!drop.isEmpty()) {
        FolderWatcher->removePaths(drop);
    }
    QStringList take;
    for (const QString& path : paths) {
        if (afresh || !watched.contains(path)) {
            take.push_back(path);
        }
    }
    if (!take.isEmpty()) {
        FolderWatcher->addPaths(take);
    }
    if (plan.PassedOver != PassedOver) {
        PassedOver = plan.PassedOver;
        if (!PassedOver.empty()) {
            std::cerr << "musicdisc: not watching in \"" << Source << "\": " << PassedOver
                      << "; F5 reloads the disc after changes there\n";
        }
    }
}

void TPlayerSession::FolderChanged(const QString& path) {
    // Of the folder that holds the disc, only what happens to the disc folder itself matters.
    if (path == ParentPath && IdentityOf(Source) == FolderIdentity) {
        return;
    }
    ReloadTimer->start();
}

void TPlayerSession::SetArtUrl(const QString& url) {
    if (url != ArtUrl) {
        ArtUrl = url;
        emit Changed(TSessionChange::Playback);
    }
}

TMediaState TPlayerSession::MediaState() const {
    const TPlayback& playback = Loaded->Playback;
    TMediaState state;
    state.Status = !playback.Playing ? TMediaStatus::Stopped
                   : playback.Paused ? TMediaStatus::Paused
                                     : TMediaStatus::Playing;
    state.DiscTitle = DiscTitle;
    state.ArtUrl = ArtUrl;
    state.Volume = playback.Volume.load(std::memory_order_relaxed);
    state.Loop = playback.LoopMode();
    const std::int32_t track = playback.CurrentTrack;
    if (track < 0 || static_cast<std::size_t>(track) >= playback.Tracks.size()) {
        return state;
    }
    const auto index = static_cast<std::size_t>(track);
    const TSongInfo& song = playback.Tracks[index];
    state.Track = track;
    state.Title = DisplayText(song.Title);
    state.Artist = DisplayText(song.Artist);
    state.Length = Lengths.Length(index);
    state.CanSeek = true;
    if (playback.Playing) {
        state.Position = static_cast<std::int64_t>(playback.PositionFrames() * 1000000 / 44100);
    }
    return state;
}
