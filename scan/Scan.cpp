#include "scan/Scan.h"

#include "scan/DeepScan.h"
#include "scan/UrlScan.h"
#include "scan/Walk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ferret {
namespace {

// Walk -> accept test -> read and search -> report. What both ways of reading share: the sink's
// plumbing, the running byte total, and the accept test, which is a function of the path
// alone and so is asked before a file is touched: a rejected file is only looked up for its
// size, an accepted one opened at once. Accepted files are check points; rejected ones are not.
class Composition : public WalkVisitor
{
public:
    Composition(const AcceptRule& rule, const std::function<std::string()>& substring,
                ScanSink& sink, FileAccess& fs, bool deep)
        : rule_(rule), substring_(substring), sink_(sink), fs_(fs), deep_(deep)
    {
    }

    bool Running() override { return sink_.Running(); }
    void DirectoryEntered(const std::string& prefix) override { sink_.DirectoryEntered(prefix); }
    void FolderSkipped(const std::string& prefix, int error) override
    {
        sink_.FolderSkipped(prefix, error);
    }
    bool VisitFile(WalkedFile& file) override
    {
        if (rule_.IsFileAccepted(file.Path())) return VisitAccepted(file);
        Visited(file);
        return true;
    }

    std::int64_t total() const { return total_; }

protected:
    // An accepted file: read, searched and reported. False ends the walk after it.
    virtual bool VisitAccepted(WalkedFile& file) = 0;
    // Counts the file and tells the sink that it is being visited.
    void Visited(WalkedFile& file)
    {
        total_ += file.Size();
        sink_.FileVisited(file.Path(), total_);
    }
    std::string Substring() const { return substring_ ? substring_() : std::string(); }
    // Reads and searches an opened file, deep or raw (see CheckFileUrls).
    static int Check(bool deep, ScannedFile& file, ScannedFile::OpenResult opened,
                     std::string_view substring, const std::function<bool()>* between = nullptr)
    {
        if (deep) return CheckFileUrlsDeep(file, opened, substring, between);
        return between ? CheckFileUrls(file, opened, substring, *between)
                       : CheckFileUrls(file, opened, substring);
    }

    const AcceptRule& rule_;
    const std::function<std::string()>& substring_;
    ScanSink& sink_;
    FileAccess& fs_;
    const bool deep_;
    std::int64_t total_ = 0;
};

// Each accepted file read on the walking thread, asking the sink between its blocks.
class SerialComposition : public Composition
{
public:
    using Composition::Composition;

private:
    bool VisitAccepted(WalkedFile& file) override
    {
        ScannedFile opened(fs_);
        const ScannedFile::OpenResult result = file.Open(opened);
        Visited(file);
        const int found = Check(deep_, opened, result, Substring(), &keepReading_);
        if (found == kCheckInterrupted) return false;
        if (found != 0) sink_.FileListed(file.Path(), found < 0);
        return sink_.Running();
    }

    const std::function<bool()> keepReading_ = [this] { return sink_.KeepReading(); };
};

// Worker threads that run packaged checks in the order they are handed in.
class ReadPool
{
public:
    // Starts up to `threads` workers; fewer (maybe none) when the system refuses more.
    explicit ReadPool(unsigned threads)
    {
        try {
            for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
        }
    }
    ~ReadPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    std::size_t Size() const { return workers_.size(); }
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    std::future<int> Submit(std::packaged_task<int()> task)
    {
        std::future<int> result = task.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
        return result;
    }

private:
    void Work()
    {
        for (;;) {
            std::packaged_task<int()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task(); // an exception is kept in the future
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::packaged_task<int()>> tasks_;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

// The composition with reading handed to a pool: each accepted file is opened on the walking
// thread (relative to its folder, which is open only then); a large one is read on a worker,
// a small one at once, where handing it over would cost more than reading it. Results are
// taken back in walk order. While it waits for a file in flight, the walking thread asks the
// sink's KeepReading at short intervals; a false answer ends every read in flight at once.
// The files whose reads had finished are still listed, in order, up to the first that had not:
// nothing after it, as if the single-threaded scan had been stopped inside that file.
class ParallelComposition : public Composition
{
public:
    ParallelComposition(const AcceptRule& rule, const std::function<std::string()>& substring,
                        ScanSink& sink, FileAccess& fs, bool deep, unsigned jobs,
                        std::size_t window)
        : Composition(rule, substring, sink, fs, deep), window_(window), pool_(jobs)
    {
    }
    // Whether files can be handed over at all.
    bool Usable() const { return pool_.Size() > 0 && window_ > 0; }
    ~ParallelComposition() override
    {
        // Left by an exception: the reads in flight end at their next block, and the pool
        // finishes what it holds before the files close.
        cancelled_.store(true, std::memory_order_relaxed);
        for (Pending& p : pending_)
            if (p.result.valid()) p.result.wait();
    }

    bool VisitAccepted(WalkedFile& file) override
    {
        const std::string& path = file.Path();
        auto opened = std::make_shared<ScannedFile>(fs_);
        ScannedFile::OpenResult result = file.Open(*opened);
        if (result == ScannedFile::Failed && errno == EMFILE && !pending_.empty()) {
            // The files in flight hold the descriptors: let them go and try again.
            Finish();
            if (stopped_) return false;
            result = file.Open(*opened);
        }
        Visited(file);
        std::string substring = Substring();
        const std::uint64_t handOver = deep_ ? kDeepHandOverSize : kHandOverSize;
        if (result == ScannedFile::Opened && opened->size() >= handOver) {
            // The file is closed as soon as its read ends, not when its answer is taken.
            std::packaged_task<int()> check([this, opened = std::move(opened), result,
                                             substring = std::move(substring)]() mutable {
                const int found = Cancelled()
                                      ? kCheckInterrupted
                                      : Check(deep_, *opened, result, substring, &notCancelled_);
                opened.reset();
                return found;
            });
            pending_.push_back({path, pool_.Submit(std::move(check)), 0});
        } else {
            // Answered at once; listed now unless earlier files are still in flight.
            const int found = Check(deep_, *opened, result, substring, &keepReading_);
            if (pending_.empty()) {
                if (found == kCheckInterrupted)
                    stopped_ = true;
                else if (found != 0)
                    sink_.FileListed(path, found < 0);
            } else {
                pending_.push_back({path, {}, found});
            }
        }
        while (!stopped_ && pending_.size() > window_) TakeFirst();
        if (!stopped_ && !Cancelled() && sink_.Running()) return true;
        Finish();
        return false;
    }

    bool FreeDescriptors() override
    {
        if (pending_.empty()) return false;
        Finish();
        return true;
    }

    // Lists what is still in flight, in order.
    void Finish()
    {
        while (!pending_.empty()) TakeFirst();
    }

private:
    // Files of this size and more are read on a worker.
    static constexpr std::uint64_t kHandOverSize = 256 * 1024;
    // The same when reading deep, where a small file may hold much more than its size.
    static constexpr std::uint64_t kDeepHandOverSize = 4 * 1024;
    // How long the walking thread waits for a file in flight before it asks KeepReading again.
    static constexpr std::chrono::milliseconds kPoll{5};

    struct Pending
    {
        std::string path;
        std::future<int> result; // not valid: `found` is the answer already
        int found;
    };

    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    // Waits for the first file in flight (asking KeepReading meanwhile) and lists it, unless a
    // read before it or it itself was ended early.
    void TakeFirst()
    {
        Pending first = std::move(pending_.front());
        pending_.pop_front();
        int found = first.found;
        if (first.result.valid()) {
            bool told = false;
            while (first.result.wait_for(kPoll) != std::future_status::ready) {
                if (!std::exchange(told, true)) sink_.FileAwaited(first.path);
                if (!sink_.KeepReading()) cancelled_.store(true, std::memory_order_relaxed);
            }
            found = first.result.get();
        }
        if (found == kCheckInterrupted) stopped_ = true;
        if (!stopped_ && found != 0) sink_.FileListed(first.path, found < 0);
    }

    std::size_t window_;
    // Set when the sink asked for an end: every read in flight ends at its next block.
    std::atomic<bool> cancelled_{false};
    // A read was ended early: nothing from it on is listed, and the walk ends.
    bool stopped_ = false;
    const std::function<bool()> notCancelled_ = [this] { return !Cancelled(); };
    // Between the blocks of a file read on the walking thread.
    const std::function<bool()> keepReading_ = [this] {
        if (!sink_.KeepReading()) cancelled_.store(true, std::memory_order_relaxed);
        return !Cancelled();
    };
    std::deque<Pending> pending_; // destroyed after the pool has joined
    ReadPool pool_;
};

} // namespace

std::int64_t ScanTreeParallel(const std::string& root, const AcceptRule& rule,
                              const std::function<std::string()>& substring, ScanSink& sink,
                              unsigned jobs, FileAccess& fs, bool deep)
{
    // Each file in flight holds a descriptor; the walk holds one per folder level besides.
    std::size_t window = 8 * std::size_t(jobs);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t spare = limit.rlim_cur > 128 ? (limit.rlim_cur - 128) / 2 : 0;
        window = std::min<std::size_t>(window, spare);
    }
    if (jobs <= 1 || window == 0) return ScanTree(root, rule, substring, sink, fs, deep);
    ParallelComposition composition(rule, substring, sink, fs, deep, jobs, window);
    if (!composition.Usable()) return ScanTree(root, rule, substring, sink, fs, deep);
    Walk(root, composition, fs);
    composition.Finish();
    return composition.total();
}

std::int64_t ScanTree(const std::string& root, const AcceptRule& rule,
                      const std::function<std::string()>& substring, ScanSink& sink, FileAccess& fs,
                      bool deep)
{
    SerialComposition composition(rule, substring, sink, fs, deep);
    Walk(root, composition, fs);
    return composition.total();
}

} // namespace ferret
