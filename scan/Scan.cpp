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

// The composition with reading handed to a pool. Each accepted file is opened on the walking
// thread (relative to its folder, which is open only then) and joins the batch being filled;
// a batch goes to a worker when it holds 32 files or as many bytes as one large file, so that
// the cost of a hand-over is shared by many small files, and a large file is a batch of its
// own. Workers read and search; the walking thread takes the answers back in walk order.
// While it waits for a file in flight, the walking thread asks the sink's KeepReading at
// short intervals; a false answer ends every large read in flight at once (small files are
// read to their end: that takes less than the wait for a frame). The files whose reads had
// finished are still listed, in order, up to the first that had not: nothing after it, as if
// the single-threaded scan had been stopped inside that file.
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
            if (p.batch && p.batch->done.valid()) p.batch->done.wait();
    }

    bool VisitAccepted(WalkedFile& file) override
    {
        ScannedFile opened(fs_);
        ScannedFile::OpenResult result = file.Open(opened);
        if (result == ScannedFile::Failed && errno == EMFILE && !pending_.empty()) {
            // The files in flight hold the descriptors: let them go and try again.
            Finish();
            if (stopped_) return false;
            result = file.Open(opened);
        }
        Visited(file);
        const std::uint64_t size = result == ScannedFile::Opened ? opened.size() : 0;
        const std::uint64_t handOver = deep_ ? kDeepHandOverSize : kHandOverSize;
        // A large file has a worker to itself: the batch before it goes first.
        const bool large = size >= handOver;
        if (large) Submit();
        if (!filling_) filling_ = std::make_shared<Batch>();
        Batch& batch = *filling_;
        batch.files.push_back(std::move(opened));
        batch.opened.push_back(result);
        batch.substrings.push_back(Substring());
        batch.cancellable.push_back(deep_ || size >= kHandOverSize);
        batch.bytes += size;
        pending_.push_back({file.Path(), filling_, batch.files.size() - 1});
        if (large || batch.files.size() >= kBatchFiles || batch.bytes >= handOver) Submit();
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
        Submit();
        while (!pending_.empty()) TakeFirst();
    }

private:
    // A batch is handed over once it holds this many files, or this many bytes.
    static constexpr std::size_t kBatchFiles = 32;
    static constexpr std::uint64_t kHandOverSize = 256 * 1024;
    // The bytes when reading deep, where a small file may hold much more than its size.
    static constexpr std::uint64_t kDeepHandOverSize = 4 * 1024;
    // How long the walking thread waits for a file in flight before it asks KeepReading again.
    static constexpr std::chrono::milliseconds kPoll{5};

    // Files read one after the other by one worker. The walking thread fills it; once handed
    // over, only the worker touches it until `done` is ready.
    struct Batch
    {
        std::vector<ScannedFile> files; // each closed as soon as it is read
        std::vector<ScannedFile::OpenResult> opened;
        std::vector<std::string> substrings; // each file's, as the walk asked it
        std::vector<bool> cancellable;       // whether an end asked ends this file's read
        std::vector<int> found;              // the answers, once `done` is ready
        std::uint64_t bytes = 0;
        std::future<int> done; // valid once handed over
        bool taken = false;    // `done` was asked for its answer (an exception, if any)
    };
    struct Pending
    {
        std::string path;
        std::shared_ptr<Batch> batch;
        std::size_t index;
    };

    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    // Hands the batch being filled to the pool.
    void Submit()
    {
        if (!filling_) return;
        std::shared_ptr<Batch> batch = std::move(filling_);
        std::packaged_task<int()> read([this, batch] {
            Batch& b = *batch;
            b.found.resize(b.files.size());
            for (std::size_t i = 0; i < b.files.size(); ++i) {
                const bool cancellable = b.cancellable[i];
                b.found[i] = cancellable && Cancelled()
                                 ? kCheckInterrupted
                                 : Check(deep_, b.files[i], b.opened[i], b.substrings[i],
                                         cancellable ? &notCancelled_ : nullptr);
                ScannedFile closing(std::move(b.files[i])); // closed as soon as it is read
            }
            return 0;
        });
        batch->done = pool_.Submit(std::move(read));
    }

    // Waits for the first file in flight (asking KeepReading meanwhile) and lists it, unless a
    // read before it or it itself was ended early.
    void TakeFirst()
    {
        Pending first = std::move(pending_.front());
        pending_.pop_front();
        Batch& batch = *first.batch;
        if (first.batch == filling_) Submit();
        if (!batch.taken) {
            bool told = false;
            while (batch.done.wait_for(kPoll) != std::future_status::ready) {
                if (!std::exchange(told, true)) sink_.FileAwaited(first.path);
                if (!sink_.KeepReading()) cancelled_.store(true, std::memory_order_relaxed);
            }
            batch.taken = true;
            batch.done.get(); // an exception of the read goes on from here
        }
        const int found = batch.found[first.index];
        if (found == kCheckInterrupted) stopped_ = true;
        if (!stopped_ && found != 0) sink_.FileListed(first.path, found < 0);
    }

    std::size_t window_;
    // Set when the sink asked for an end: every large read in flight ends at its next block.
    std::atomic<bool> cancelled_{false};
    // A read was ended early: nothing from it on is listed, and the walk ends.
    bool stopped_ = false;
    const std::function<bool()> notCancelled_ = [this] { return !Cancelled(); };
    std::shared_ptr<Batch> filling_; // the batch being filled, not yet handed over
    std::deque<Pending> pending_;    // destroyed after the pool has joined
    ReadPool pool_;
};

} // namespace

std::int64_t ScanTreeParallel(const std::string& root, const AcceptRule& rule,
                              const std::function<std::string()>& substring, ScanSink& sink,
                              unsigned jobs, FileAccess& fs, bool deep)
{
    // Each file in flight holds a descriptor (four batches a worker); the walk holds one per
    // folder level besides.
    std::size_t window = 4 * 32 * std::size_t(jobs);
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
