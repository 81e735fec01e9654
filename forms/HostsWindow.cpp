#include "forms/HostsWindow.h"

#include "base/DisplayText.h"
#include "results/Hosts.h"
#include "widgets/Glyphs.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace ferret {
namespace {

// One distinct URL text of a file with a host, and how often the file holds it.
struct FoundText
{
    std::string host;
    std::string text;
    std::uint64_t count = 0;
};

// What one file read whole came to: its place in the list, its texts with a host.
struct FileHosts
{
    std::size_t file = 0;
    std::vector<FoundText> found;
};

// What the table knows of one host.
struct HostEntry
{
    std::string host;
    std::map<std::string, std::uint64_t> urls; // distinct texts (byte order) -> occurrences
    std::set<std::size_t> files;               // places in the list of the files holding them
    std::uint64_t occurrences = 0;
};

enum Column
{
    kHost,
    kUrls,
    kFiles,
    kOccurrences,
    kColumns
};

std::uint64_t Count(const HostEntry& entry, int column)
{
    switch (column) {
    case kUrls:
        return entry.urls.size();
    case kFiles:
        return entry.files.size();
    default:
        return entry.occurrences;
    }
}

} // namespace

// The hosts found so far, one row each, in the order they were first found (a row never moves:
// the proxy sorts and filters).
class HostsModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(entries_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) return {};
        const HostEntry& entry = Entry(index.row());
        if (role == Qt::DisplayRole) {
            if (index.column() == kHost) return ShowBytes(entry.host);
            return QVariant::fromValue<qulonglong>(Count(entry, index.column()));
        }
        if (role == Qt::TextAlignmentRole && index.column() != kHost)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const names[kColumns] = {"Host", "URLs", "Files", "Occurrences"};
        return section >= 0 && section < kColumns ? QString::fromLatin1(names[section])
                                                  : QVariant();
    }

    const HostEntry& Entry(int row) const { return entries_[static_cast<std::size_t>(row)]; }

    void Clear()
    {
        beginResetModel();
        entries_.clear();
        rowOf_.clear();
        endResetModel();
    }

    // Counts what the files of `batch` hold. Returns the rows whose counts changed.
    std::set<int> Add(const std::vector<FileHosts>& batch)
    {
        // New hosts are added as rows first, so that the view hears of them before their counts.
        std::vector<std::string> fresh;
        std::unordered_set<std::string_view> seen;
        for (const FileHosts& file : batch)
            for (const FoundText& found : file.found)
                if (!rowOf_.count(found.host) && seen.insert(found.host).second)
                    fresh.push_back(found.host);
        if (!fresh.empty()) {
            const int first = rowCount();
            beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
            for (std::string& host : fresh) {
                rowOf_.emplace(host, static_cast<int>(entries_.size()));
                entries_.push_back(HostEntry{std::move(host), {}, {}, 0});
            }
            endInsertRows();
        }
        std::set<int> changed;
        for (const FileHosts& file : batch) {
            for (const FoundText& found : file.found) {
                const int row = rowOf_.at(found.host);
                HostEntry& entry = entries_[static_cast<std::size_t>(row)];
                entry.urls[found.text] += found.count;
                entry.files.insert(file.file);
                entry.occurrences += found.count;
                changed.insert(row);
            }
        }
        if (!changed.empty())
            emit dataChanged(index(*changed.begin(), kUrls),
                             index(*changed.rbegin(), kOccurrences));
        return changed;
    }

private:
    std::vector<HostEntry> entries_;
    std::unordered_map<std::string, int> rowOf_;
};

namespace {

// Sorts by the chosen column; equal counts fall back on files, then occurrences, and the host
// decides last, always in byte order, so that the order never depends on which thread read first.
class HostsProxy : public QSortFilterProxyModel
{
public:
    HostsProxy(HostsModel* model, QObject* parent) : QSortFilterProxyModel(parent), model_(model)
    {
        setSourceModel(model);
    }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const HostEntry& a = model_->Entry(left.row());
        const HostEntry& b = model_->Entry(right.row());
        if (left.column() != kHost) {
            for (const int column : {left.column(), int(kFiles), int(kOccurrences)}) {
                const std::uint64_t x = Count(a, column), y = Count(b, column);
                if (x != y) return x < y;
            }
            // Descending sorts turn the answer round: the host still goes ascending.
            return sortOrder() == Qt::DescendingOrder ? b.host < a.host : a.host < b.host;
        }
        return a.host < b.host;
    }

private:
    HostsModel* model_;
};

} // namespace

// One reading of the listed files: the worker threads take the next file in turn, read it
// whole and queue what it holds; a partly read file is dropped. The window takes the queue on
// its own thread (Apply), told through a queued call.
struct THostsWindow::ReadJob
{
    std::vector<std::string> paths;
    FileReader reader;
    std::string substring;
    FileAccess* fs = nullptr;
    THostsWindow* window = nullptr;

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> next{0};
    std::atomic<int> running{0};
    std::atomic<bool> posted{false}; // an Apply is queued and has not yet taken the queue

    std::mutex mutex;
    std::vector<FileHosts> ready; // guarded by mutex

    std::vector<std::thread> threads;

    ~ReadJob()
    {
        stop = true;
        for (std::thread& thread : threads) thread.join();
    }

    // Asks the window to take the queue, unless it was already asked.
    void Notify()
    {
        if (posted.exchange(true)) return;
        // The window joins the threads before it goes, so it is alive here; an Apply still
        // queued when it goes is dropped with it.
        QMetaObject::invokeMethod(
            window, [w = window] { w->ScheduleApply(); }, Qt::QueuedConnection);
    }

    // The URL texts of one file with a host, each once with the times the file holds it;
    // false when the read was ended.
    bool Read(std::size_t index, FileHosts& out) const
    {
        out.file = index;
        std::unordered_map<std::string, std::size_t> at; // text -> place in out.found
        const KeepReading keepReading = [this] { return !stop.load(std::memory_order_relaxed); };
        const VisitResult result = reader.Visit(
            paths[index], substring,
            [&](const UrlOccurrence& occurrence) {
                std::optional<std::string> host = HostOf(occurrence.text);
                if (!host) return;
                const auto [it, added] = at.try_emplace(occurrence.text, out.found.size());
                if (added) out.found.push_back(FoundText{std::move(*host), occurrence.text, 0});
                ++out.found[it->second].count;
            },
            *fs, keepReading);
        return !result.interrupted && !stop;
    }

    void Work()
    {
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= paths.size() || stop) break;
            FileHosts file;
            if (!Read(index, file)) break;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ready.push_back(std::move(file));
            }
            Notify();
        }
        // The last one out tells the window, after its last file was queued.
        if (--running == 0) {
            posted = false;
            Notify();
        }
    }
};

THostsWindow::THostsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FormHosts"));
    setWindowTitle(QStringLiteral("Hosts"));
    setWindowIcon(Glyph(GlyphKind::AppIcon));
    resize(760, 460);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    auto* filterRow = new QHBoxLayout;
    auto* filterLabel = new QLabel(QStringLiteral("&Filter:"), this);
    EditFilter = new QLineEdit(this);
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    EditFilter->setPlaceholderText(QStringLiteral("part of a host name"));
    EditFilter->setClearButtonEnabled(true);
    filterLabel->setBuddy(EditFilter);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(EditFilter, 1);
    layout->addLayout(filterRow);

    model_ = new HostsModel(this);
    proxy_ = new HostsProxy(model_, this);
    proxy_->setFilterKeyColumn(kHost);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy_->setDynamicSortFilter(true);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    TableHosts = new QTableView(splitter);
    TableHosts->setObjectName(QStringLiteral("TableHosts"));
    TableHosts->setModel(proxy_);
    TableHosts->setSortingEnabled(true);
    TableHosts->sortByColumn(kFiles, Qt::DescendingOrder);
    TableHosts->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableHosts->setSelectionMode(QAbstractItemView::SingleSelection);
    TableHosts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableHosts->setAlternatingRowColors(true);
    TableHosts->verticalHeader()->hide();
    TableHosts->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    TableHosts->horizontalHeader()->setSectionResizeMode(kHost, QHeaderView::Stretch);
    for (const int column : {kUrls, kFiles, kOccurrences})
        TableHosts->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    auto* details = new QSplitter(Qt::Vertical, splitter);
    const auto pane = [details](const QString& title, const QString& name) {
        auto* box = new QWidget(details);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(2);
        boxLayout->addWidget(new QLabel(title, box));
        auto* list = new QListWidget(box);
        list->setObjectName(name);
        list->setUniformItemSizes(true);
        boxLayout->addWidget(list);
        return list;
    };
    ListUrls = pane(QStringLiteral("URLs of the host"), QStringLiteral("ListUrls"));
    ListFiles = pane(QStringLiteral("Files that hold them (double-click selects one in the list)"),
                     QStringLiteral("ListFiles"));
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    ProgressHosts = new QProgressBar(this);
    ProgressHosts->setObjectName(QStringLiteral("ProgressHosts"));
    ProgressHosts->setTextVisible(false);
    ProgressHosts->setMaximumWidth(200);
    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    BtnStop = new QToolButton(this);
    BtnStop->setObjectName(QStringLiteral("BtnStop"));
    BtnStop->setText(QStringLiteral("Stop"));
    BtnStop->setToolButtonStyle(Qt::ToolButtonTextOnly);
    BtnStop->setMinimumWidth(70);
    bottom->addWidget(ProgressHosts);
    bottom->addWidget(LabelStatus, 1);
    bottom->addWidget(BtnStop);
    layout->addLayout(bottom);

    applyTimer_ = new QTimer(this);
    applyTimer_->setSingleShot(true);
    connect(applyTimer_, &QTimer::timeout, this, [this] { Apply(); });
    connect(EditFilter, &QLineEdit::textChanged, proxy_,
            &QSortFilterProxyModel::setFilterFixedString);
    connect(TableHosts->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowSelectedHost(); });
    connect(BtnStop, &QToolButton::clicked, this, [this] { Stop(); });
    connect(ListFiles, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const auto file = item->data(Qt::UserRole).value<qulonglong>();
        if (file < paths_.size()) emit FileChosen(paths_[file]);
    });
    ShowProgress();
}

THostsWindow::~THostsWindow()
{
    reading_.reset(); // joins the threads before any member goes
}

void THostsWindow::Open(std::vector<std::string> paths, const FileReader& reader,
                        std::string substring, FileAccess& fs, unsigned jobs)
{
    Stop();
    model_->Clear();
    ListUrls->clear();
    ListFiles->clear();
    paths_ = std::move(paths);
    filesRead_ = 0;
    stopped_ = false;
    if (!paths_.empty()) {
        reading_ = std::make_unique<ReadJob>();
        reading_->paths = paths_;
        reading_->reader = reader;
        reading_->substring = std::move(substring);
        reading_->fs = &fs;
        reading_->window = this;
        if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
        jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, paths_.size()));
        reading_->running = static_cast<int>(jobs);
        for (unsigned i = 0; i < jobs; ++i)
            reading_->threads.emplace_back([r = reading_.get()] { r->Work(); });
    }
    ShowProgress();
    // First shown centred over the window that opened it; later where the user left it.
    if (!placed_ && parentWidget()) {
        move(parentWidget()->frameGeometry().center() - rect().center());
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
}

void THostsWindow::Stop()
{
    if (!reading_) return;
    reading_->stop = true;
    for (std::thread& thread : reading_->threads) thread.join();
    reading_->threads.clear();
    stopped_ = true;
    Apply(); // what was read whole before Stop, and the end of the reading
}

bool THostsWindow::Reading() const
{
    return reading_ != nullptr;
}

void THostsWindow::closeEvent(QCloseEvent* event)
{
    Stop();
    QWidget::closeEvent(event);
}

void THostsWindow::ScheduleApply()
{
    // Each Apply sorts the table again: a burst of small files is taken in a few steps.
    constexpr int kInterval = 50; // milliseconds
    if (!applyTimer_->isActive()) applyTimer_->start(kInterval);
}

void THostsWindow::Apply()
{
    if (!reading_) return;
    reading_->posted = false; // from here a file queued asks again
    std::vector<FileHosts> batch;
    bool done = false;
    {
        const std::lock_guard<std::mutex> lock(reading_->mutex);
        batch.swap(reading_->ready);
        done = reading_->running == 0 || reading_->threads.empty();
    }
    filesRead_ += static_cast<int>(batch.size());
    const std::set<int> changed = model_->Add(batch);
    if (done) {
        reading_.reset(); // every thread has finished: joining costs nothing
        applyTimer_->stop();
    }
    const QModelIndex current = proxy_->mapToSource(TableHosts->currentIndex());
    if (current.isValid() && changed.count(current.row())) ShowSelectedHost();
    ShowProgress();
}

void THostsWindow::ShowSelectedHost()
{
    ListUrls->clear();
    ListFiles->clear();
    const QModelIndex current = proxy_->mapToSource(TableHosts->currentIndex());
    if (!current.isValid()) return;
    const HostEntry& entry = model_->Entry(current.row());
    for (const auto& [text, count] : entry.urls) {
        auto* item = new QListWidgetItem(ShowBytes(text), ListUrls);
        item->setToolTip(QStringLiteral("%1 occurrences").arg(count));
    }
    for (const std::size_t file : entry.files) {
        auto* item = new QListWidgetItem(ShowBytes(paths_[file]), ListFiles);
        item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(file));
    }
}

void THostsWindow::ShowProgress()
{
    ProgressHosts->setRange(0, std::max(1, FilesGiven()));
    ProgressHosts->setValue(FilesGiven() == 0 ? 1 : filesRead_);
    BtnStop->setEnabled(Reading());
    const int hosts = model_->rowCount();
    if (Reading())
        LabelStatus->setText(QStringLiteral("Reading files: %1 of %2, %3 hosts so far")
                                 .arg(filesRead_)
                                 .arg(FilesGiven())
                                 .arg(hosts));
    else if (stopped_)
        LabelStatus->setText(QStringLiteral("Stopped: %1 hosts in %2 of %3 files")
                                 .arg(hosts)
                                 .arg(filesRead_)
                                 .arg(FilesGiven()));
    else
        LabelStatus->setText(QStringLiteral("%1 hosts in %2 files").arg(hosts).arg(FilesGiven()));
}

} // namespace ferret
