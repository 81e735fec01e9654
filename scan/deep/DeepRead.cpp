#include "scan/deep/DeepRead.h"

#include <condition_variable>
#include <mutex>

namespace ferret::deep {
namespace {

// Files whose streams need a large decoder (xz, lzip, zstd: their window is set by the stream
// and may be many MiB) take one of a few places for as long as they are read, so that the whole
// process holds at most kHeavyFiles times DeepLimits::decoderBytes of such windows however many
// threads read. A thread waits for a place; it holds at most one, so no two wait on each other.
constexpr int kHeavyFiles = 4;

class HeavyPlaces
{
public:
    void Take()
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return taken_ < kHeavyFiles; });
        ++taken_;
    }
    void Give()
    {
        {
            std::lock_guard lock(mutex_);
            --taken_;
        }
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int taken_ = 0;
};

HeavyPlaces& Heavy()
{
    static HeavyPlaces places;
    return places;
}

} // namespace

DeepRead::~DeepRead()
{
    if (heavy_) Heavy().Give();
}

void DeepRead::NeedHeavyPlace()
{
    if (heavy_) return;
    Heavy().Take();
    heavy_ = true;
}

} // namespace ferret::deep
