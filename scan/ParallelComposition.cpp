#include "scan/ParallelComposition.h"

#include "scan/Composition.h"
#include "scan/ReadPool.h"
#include "scan/UrlScan.h"
#include "scan/Walk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace ferret {
namespace {

// The composition with reading handed to a pool. Accepted files join the batch being filled,
// which goes to a worker when it holds 32 files (or, of files opened already, as many bytes as
// one large file), so that the cost of a hand-over is shared by many small files. A file that
// its folder's listing calls a regular file is opened by the worker, relative to the batch's
// own descriptor of the folder: the walking thread makes no system call for it, and its size
// joins the byte total when its answer is taken. Any other file (a link, say) is opened on the
// walking thread, as the walk meets it, and a large one is a batch of its own. The walking
// thread takes the answers back in walk order. While it waits for a file in flight it asks the
// sink's KeepReading at short intervals; a false answer ends every large read in flight at
// once (small files are read to their end: that takes less than the wait for a frame). The
// files whose reads had finished are still listed, in order, up to the first that had not:
// nothing after it, as if the single-threaded scan had been stopped inside that file.
class ParallelComposition : public Composition
{
public:
    ParallelComposition(const AcceptRule& rule, const std::function<std::string()>& substring,
                        ScanSink& sink, const ScanOptions& options, std::size_t window)
        : Composition(rule, substring, sink, *options.fs, options.reader, options.gatherer),
          window_(window), pool_(options.jobs)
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
            if (p.batch->done.valid()) p.batch->done.wait();
        if (filling_ && filling_->dirFd >= 0) fs_.close(filling_->dirFd);
    }

    void DirectoryEntered(const std::string& prefix) override
    {
        Submit(); // a batch reads relative to one folder
        Composition::DirectoryEntered(prefix);
    }

    bool VisitAccepted(WalkedFile& file) override
    {
        if (file.Type() == DT_REG && Defer(file)) return AfterVisit();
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
        const std::uint64_t handOver = reader_.Deep() ? kDeepHandOverSize : kHandOverSize;
        // A large file has a worker to itself: the batch before it goes first.
        const bool large = size >= handOver;
        if (large) Submit();
        Batch& batch = Filling();
        Entry& entry = batch.entries.emplace_back(std::move(opened));
        if (gatherer_) entry.path = file.Path();
        entry.opened = result;
        entry.substring = Substring();
        entry.cancellable = reader_.Deep() || size >= kHandOverSize;
        batch.bytes += size;
        pending_.push_back({file.Path(), filling_, batch.entries.size() - 1});
        if (large || batch.entries.size() >= kBatchFiles || batch.bytes >= handOver) Submit();
        return AfterVisit();
    }

    bool FreeDescriptors() override
    {
        if (pending_.empty() && !filling_) return false;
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
    // A worker's answer for a file it could not open for want of descriptors: the walking
    // thread opens and reads it again when its turn comes.
    static constexpr int kRetry = 3;

    // One file of a batch: opened on the walking thread (`file`), or named (`name`) for the
    // worker to open.
    struct Entry
    {
        explicit Entry(ScannedFile opened) : file(std::move(opened)) {}
        ScannedFile file;
        ScannedFile::OpenResult opened = ScannedFile::Failed;
        std::string name;      // not empty: the worker opens it, relative to the batch's folder
        std::string substring; // as the walk asked it
        std::string path;      // with a gatherer: the file's path, for it
        bool cancellable = false;
        std::uint64_t size = 0; // of a file the worker opened, for the byte total
        int found = 0;
        int error = 0; // the errno of a failed open or read
        std::unique_ptr<Gathered> gathered;
    };
    // Files read one after the other by one worker. The walking thread fills it; once handed
    // over, only the worker touches it until `done` is ready.
    struct Batch
    {
        std::vector<Entry> entries;
        int dirFd = -1;       // the batch's own descriptor of the folder of its named files
        int walkerDirFd = -1; // the walk's descriptor of that folder, while it is listed
        std::uint64_t bytes = 0;
        std::future<int> done; // valid once handed over
        bool taken = false;    // `done` was asked for its answer (an exception, if any)
        std::atomic<std::size_t> reading{0}; // the entry the worker is at
    };
    struct Pending
    {
        std::string path;
        std::shared_ptr<Batch> batch;
        std::size_t index;
    };

    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    Batch& Filling()
    {
        if (!filling_) filling_ = std::make_shared<Batch>();
        return *filling_;
    }

    // Puts a regular file into the batch for the worker to open; false when the batch cannot
    // have its own descriptor of the folder (the walking thread then opens the file).
    bool Defer(WalkedFile& file)
    {
        if (filling_ && filling_->dirFd >= 0 && filling_->walkerDirFd != file.DirFd()) Submit();
        Batch& batch = Filling();
        if (batch.dirFd < 0) {
            batch.dirFd =
                fs_.openat(file.DirFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK, 0);
            if (batch.dirFd < 0) return false;
            batch.walkerDirFd = file.DirFd();
        }
        VisitedUnsized(file);
        Entry& entry = batch.entries.emplace_back(ScannedFile(fs_));
        entry.name = file.Name();
        if (gatherer_) entry.path = file.Path();
        entry.substring = Substring();
        pending_.push_back({file.Path(), filling_, batch.entries.size() - 1});
        if (batch.entries.size() >= kBatchFiles) Submit();
        return true;
    }

    // The check point after an accepted file.
    bool AfterVisit()
    {
        while (!stopped_ && pending_.size() > window_) TakeFirst();
        if (!stopped_ && !Cancelled() && sink_.Running()) return true;
        Finish();
        return false;
    }

    // Reads one file of a batch on a worker.
    void Read(Batch& b, Entry& e)
    {
        if (!e.name.empty()) {
            e.opened = e.file.openAt(b.dirFd, e.name.c_str());
            if (e.opened == ScannedFile::Failed) {
                if (errno == EMFILE || errno == ENFILE) {
                    e.found = kRetry;
                    return;
                }
                struct stat st;
                if (fs_.fstatat(b.dirFd, e.name.c_str(), &st, 0) == 0)
                    e.size = static_cast<std::uint64_t>(st.st_size);
            } else {
                e.size = e.file.size();
            }
            e.cancellable = reader_.Deep() || e.size >= kHandOverSize;
        }
        e.found = e.cancellable && Cancelled()
                      ? kCheckInterrupted
                      : Composition::Read(e.file, e.opened, e.substring,
                                          e.cancellable ? notCancelled_ : readToTheEnd_, e.path,
                                          e.gathered);
        e.error = e.file.error();
        ScannedFile closing(std::move(e.file)); // closed as soon as it is read
    }

    // Hands the batch being filled to the pool.
    void Submit()
    {
        if (!filling_) return;
        std::shared_ptr<Batch> batch = std::move(filling_);
        std::packaged_task<int()> read([this, batch] {
            struct CloseFolder
            {
                FileAccess& fs;
                int fd;
                ~CloseFolder()
                {
                    if (fd >= 0) fs.close(fd);
                }
            } closeFolder{fs_, batch->dirFd};
            for (std::size_t i = 0; i < batch->entries.size(); ++i) {
                batch->reading.store(i, std::memory_order_relaxed);
                Read(*batch, batch->entries[i]);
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
            // The status names the file the worker is in; the batch's later files follow the
            // first in pending_.
            std::size_t named = SIZE_MAX;
            while (batch.done.wait_for(kPoll) != std::future_status::ready) {
                const std::size_t at =
                    std::max(batch.reading.load(std::memory_order_relaxed), first.index);
                if (at != named) {
                    named = at;
                    sink_.FileAwaited(at == first.index ? first.path
                                                        : pending_[at - first.index - 1].path);
                }
                if (!sink_.KeepReading()) cancelled_.store(true, std::memory_order_relaxed);
            }
            batch.taken = true;
            batch.done.get(); // an exception of the read goes on from here
        }
        Entry& entry = batch.entries[first.index];
        if (entry.found == kRetry) {
            // Opened again by its path now that the files before it have let go.
            ScannedFile file(fs_);
            entry.opened = file.open(first.path);
            entry.size = entry.opened == ScannedFile::Failed ? 0 : file.size();
            entry.found = Composition::Read(file, entry.opened, entry.substring, notCancelled_,
                                            first.path, entry.gathered);
            entry.error = file.error();
        }
        if (!entry.name.empty()) AddBytes(entry.size);
        const int found = entry.found;
        if (found == kCheckInterrupted) stopped_ = true;
        if (!stopped_) Report(first.path, found, entry.error, entry.gathered.get());
        entry.gathered.reset(); // a batch's later files may be waited for long
    }

    std::size_t window_;
    // Set when the sink asked for an end: every large read in flight ends at its next block.
    std::atomic<bool> cancelled_{false};
    // A read was ended early: nothing from it on is listed, and the walk ends.
    bool stopped_ = false;
    const KeepReading notCancelled_ = [this] { return !Cancelled(); };
    const KeepReading readToTheEnd_; // small files are never cut short
    std::shared_ptr<Batch> filling_; // the batch being filled, not yet handed over
    std::deque<Pending> pending_;    // destroyed after the pool has joined
    ReadPool pool_;
};

} // namespace

std::optional<std::int64_t> ScanInParallel(const std::string& root, const AcceptRule& rule,
                                           const std::function<std::string()>& substring,
                                           ScanSink& sink, const ScanOptions& options)
{
    const unsigned jobs = options.jobs;
    // Each file in flight holds a descriptor (four batches a worker); the walk holds one per
    // folder level besides.
    std::size_t window = 4 * 32 * std::size_t(jobs);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t spare = limit.rlim_cur > 128 ? (limit.rlim_cur - 128) / 2 : 0;
        window = std::min<std::size_t>(window, spare);
    }
    if (jobs <= 1 || window == 0) return std::nullopt;
    ParallelComposition composition(rule, substring, sink, options, window);
    if (!composition.Usable()) return std::nullopt;
    Walk(root, composition, *options.fs, options.hidden);
    composition.Finish();
    return composition.total();
}

} // namespace ferret
