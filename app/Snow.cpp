// Snowflake birth, step and pose.
#include "Snow.h"

#include <chrono>
#include <cmath>
#include <numbers>

namespace {

constexpr std::int32_t StartFlakeCount = 500;

} // namespace

// Folds the upper half of the clock value into the lower, since the seed keeps just 32 bits.
void TSnow::SeedFromClock() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    Seed(static_cast<std::uint32_t>(nanoseconds ^ (nanoseconds >> 32)));
}

void TSnow::Seed(std::uint32_t Value) {
    Random.seed(Value);
}

double TSnow::NextReal() {
    // The generator gives 32-bit values, so the largest result is 4294967295 / 4294967296, still
    // below 1.
    return double(Random()) * (1.0 / 4294967296.0);
}

std::int32_t TSnow::NextInt(std::int32_t N) {
    if (N <= 0) {
        return 0;
    }
    // Scales the draw by N and keeps the upper 32 bits, so N is never reached: a draw of
    // 2147483648 with N = 200 gives 100. For N of 0 or less no draw is taken.
    return static_cast<std::int32_t>((std::uint64_t(Random()) * std::uint64_t(N)) >> 32);
}

void TSnow::Fill() {
    FlakeCount = StartFlakeCount;
    Flakes.assign(static_cast<std::size_t>(FlakeCount), TFlake{});
    for (TFlake& flake : Flakes) {
        NewFlake(flake, false);
    }
}

void TSnow::NewFlake(TFlake& Flake, bool Reborn) {
    // The draws are taken in this order.
    Flake.Size = static_cast<float>(NextReal() * 1.5 + 1);
    Flake.Kind = NextInt(2);
    Flake.Position.x = static_cast<float>(NextInt(200) - 100);
    // A rebirth takes no draw for the height, so it uses one draw fewer than the fill. Changing
    // the number or order of draws changes every flake after it for a given seed.
    Flake.Position.y = Reborn ? 200.0f : static_cast<float>(NextInt(200));
    Flake.Position.z = static_cast<float>(NextInt(200) - 100);
    Flake.Velocity.x = static_cast<float>((NextReal() * 2 - 1) * 0.5);
    // Between -0.5 and -1, so every new flake falls.
    Flake.Velocity.y = static_cast<float>((-1 - NextReal()) * 0.5);
    Flake.Velocity.z = static_cast<float>((NextReal() * 2 - 1) * 0.5);
}

void TSnow::StepFlake(TFlake& Flake, float Dt) {
    Flake.Position = VecAdd(Flake.Position, VecScale(Flake.Velocity, Dt));
    // Each drift test fires with probability 0.1 dt; each takes its own draws.
    const double chance = 0.1 * double(Dt);
    // The test draws a number even when it does not fire. At dt = 1 the chance is 0.1, and a hit
    // shifts the sideways speed by up to 0.1 either way.
    if (chance > NextReal()) {
        Flake.Velocity.x = static_cast<float>(double(Flake.Velocity.x) + NextReal() * 0.2 - 0.1);
    }
    if (chance > NextReal()) {
        Flake.Velocity.z = static_cast<float>(double(Flake.Velocity.z) + NextReal() * 0.2 - 0.1);
    }
    if (chance > NextReal()) {
        // The change runs from -0.06 to 0.04, so on average flakes fall a little faster with time.
        Flake.Velocity.y = static_cast<float>(double(Flake.Velocity.y) + NextReal() * 0.1 - 0.06);
    }
    if (Flake.Position.y < 0) {
        NewFlake(Flake, true);
    }
}

float TSnow::StepTime(std::uint32_t Now, std::uint32_t Last) {
    // Unsigned subtraction survives the counter's wrap: Last = 4294967291 and Now = 5 give 10 ms,
    // which is 0.5 units.
    const std::uint32_t elapsed = Now - Last;
    return static_cast<float>(double(elapsed) * 0.05);
}

float TSnow::Yaw(const TVector3f& Direction) {
    return static_cast<float>(std::atan2(double(Direction.x), double(Direction.z)) * 180 /
                              std::numbers::pi);
}

TFlakePose TSnow::Pose(const TFlake& Flake, float Yaw) {
    TFlakePose pose;
    pose.Position = Flake.Position;
    pose.Yaw = Yaw;
    pose.Scale = static_cast<float>(double(Flake.Size) * 0.7);
    // The spin follows from the height, so it needs no stored angle and unwinds as the flake
    // falls. Height 100, size 2 and sideways speed 0.25 give 250 degrees; a flake without x speed
    // does not spin.
    pose.Spin = static_cast<float>(double(Flake.Position.y) * double(Flake.Size) *
                                   double(Flake.Velocity.x) * 5);
    return pose;
}
