/*
 * Keeps the items, selection and tooltips of a combo box in step with the serial ports present.
 * Udev events and folder changes start a short timer; unless a workflow is running, the look that
 * follows calls apply(), which rebuilds the listing, has adapters::followPorts compare it with the
 * previous one and edits the box item by item. watchFolders() then chooses the watched folders
 * anew, since links and folders may have changed too. The next comparison starts from listed_, so
 * it has to match what the box holds: a refill needs listing() before it and boxFilled() after it.
 */
#include "app/port_box_watch.h"

#include <QFile>
#include <QVariant>

#include <filesystem>
#include <system_error>

#include "app/my_form.h"

#ifdef QUELLMARK_HAVE_UDEV
#include <libudev.h>
#endif

namespace {

// A plug makes several events within a few milliseconds (the device node, then udev's links).
constexpr int kSettleMs = 200;
// How often a change seen during a workflow asks whether it has ended.
constexpr int kAwaitIdleMs = 250;
// The look that stands in for a folder the system will not let us watch.
constexpr int kFallbackMs = 1000;
// Links followed from a given path to the folders it leads into.
constexpr int kMaxLinkHops = 8;

std::filesystem::path fileSystemPath(const QString& name) {
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

QString folderName(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// Follows links, so a link whose target is gone leads nowhere. An error gives false, not an
// exception.
bool leadsSomewhere(const QString& name) {
    std::error_code error;
    return std::filesystem::exists(fileSystemPath(name), error);
}

// The folder itself when it exists, else the nearest one above it: its coming shows there.
std::filesystem::path existingFolder(std::filesystem::path folder) {
    std::error_code error;
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        // If /dev/serial/by-id and /dev/serial are both missing, two steps up give /dev. The root
        // is its own parent, which would otherwise loop forever.
        const auto parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    return folder;
}

// The folders whose entries decide whether a given path leads to a port: its own folder and,
// hop by hop, those its links lead into (a pseudo-terminal's /dev/pts).
void addFoldersOfPath(const QString& name, QSet<QString>& folders) {
    std::filesystem::path hop = std::filesystem::absolute(fileSystemPath(name));
    for (int k = 0; k < kMaxLinkHops; ++k) {
        // Added before the link test, so a path that does not exist yet still contributes a
        // folder.
        folders.insert(folderName(existingFolder(hop.parent_path())));
        std::error_code error;
        if (!std::filesystem::is_symlink(hop, error)) break;
        const auto target = std::filesystem::read_symlink(hop, error);
        if (error) break;
        // A relative target counts from the link's own folder: /dev/serial/by-id/x pointing to
        // ../../ttyUSB0 leads into /dev. Links that form a circle end at kMaxLinkHops.
        hop = target.is_absolute() ? target : hop.parent_path() / target;
    }
}

bool sameDevice(const std::string& a, const std::string& b) {
    std::error_code errorA;
    std::error_code errorB;
    const auto deviceA = std::filesystem::canonical(a, errorA);
    const auto deviceB = std::filesystem::canonical(b, errorB);
    // Two paths that fail to resolve both come back empty and would compare equal, hence the error
    // checks.
    return !errorA && !errorB && deviceA == deviceB;
}

}  // namespace

struct PortBoxWatch::Udev {
#ifdef QUELLMARK_HAVE_UDEV
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    // Either pointer may still be null, because startUdev() can give up halfway.
    ~Udev() {
        if (monitor != nullptr) udev_monitor_unref(monitor);
        if (context != nullptr) udev_unref(context);
    }
#endif
};

PortBoxWatch::PortBoxWatch(MyForm& form)
    : QObject(&form),
      form_(form),
      box_(*form.COMPortcomboBox),
      folders_(new QFileSystemWatcher(this)),
      settle_(new QTimer(this)),
      awaitIdle_(new QTimer(this)),
      fallback_(new QTimer(this)) {
    setObjectName(QStringLiteral("portBoxWatch"));
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    awaitIdle_->setInterval(kAwaitIdleMs);
    fallback_->setInterval(kFallbackMs);
    connect(folders_, &QFileSystemWatcher::directoryChanged, this, &PortBoxWatch::changeSeen);
    connect(settle_, &QTimer::timeout, this, &PortBoxWatch::look);
    connect(awaitIdle_, &QTimer::timeout, this, &PortBoxWatch::look);
    connect(fallback_, &QTimer::timeout, this, &PortBoxWatch::look);
    // Whatever chooses a port (the user, a workflow's test) ends a kept choice.
    connect(&box_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 is ignored, so apply() can clear the selection without losing the choice it has
        // just kept.
        if (index >= 0) keep(std::nullopt);
    });
}

PortBoxWatch::~PortBoxWatch() {
    stopUdev();
}

QStringList PortBoxWatch::listing() {
    QStringList names;
    std::vector<adapters::ListedPort> listed;
    std::map<QString, adapters::SerialAdapter> described;
    const std::vector<adapters::SerialAdapter> system = form_.systemAdapters();
    for (const adapters::SerialAdapter& adapter : system) {
        const QString name = QString::fromStdString(adapter.path);
        if (names.contains(name)) continue;
        names << name;
        listed.push_back({adapter.path, adapter.byId});
        described[name] = adapter;
    }
    for (const QString& given : form_.givenPortNames()) {
        // Also for a name the system lists: pulled, it is then gone, not a name never seen.
        auto& state = given_.try_emplace(given, adapters::GivenPortState::NotSeenYet).first->second;
        // Updated before the duplicate test below, so the state advances on every listing, even
        // while the system lists the same name.
        state = adapters::nextGivenPortState(state, leadsSomewhere(given));
        if (names.contains(given) || !adapters::givenPortListed(state)) continue;
        names << given;
        // Found again by its own name: the user named this path, not the adapter behind it.
        listed.push_back({given.toStdString(), {}});
        for (const adapters::SerialAdapter& adapter : system) {
            // A given link to a listed device borrows that adapter's description.
            if (sameDevice(given.toStdString(), adapter.path)) described[given] = adapter;
        }
    }
    listed_ = std::move(listed);
    described_ = std::move(described);
    return names;
}

void PortBoxWatch::boxFilled() {
    if (box_.currentIndex() < 0 && kept_) {
        // The same list serves as before and after, so no port counts as gone or added; what
        // remains to settle is whether the kept port is back. Selecting it fires
        // currentIndexChanged, which ends the kept choice.
        const auto change = adapters::followPorts(listed_, listed_, {}, kept_);
        if (change.choose)
            box_.setCurrentIndex(box_.findText(QString::fromStdString(*change.choose)));
    }
    describeItems();
}

void PortBoxWatch::start() {
    if (started_) return;
    started_ = true;
    startUdev();
    watchFolders();
}

QString PortBoxWatch::keptChoice() const {
    return kept_ ? QString::fromStdString(kept_->name) : QString();
}

void PortBoxWatch::changeSeen() {
    // A running timer is not restarted, so steady events cannot put the look off: events at 0, 50
    // and 150 ms give one look at about 200 ms.
    if (!settle_->isActive()) settle_->start();
}

void PortBoxWatch::look() {
    if (!form_.workflowIdle()) {
        if (!awaitIdle_->isActive()) {
            // Started once per wait, so followDeferred() is emitted once however often the timer
            // asks again.
            awaitIdle_->start();
            emit followDeferred();
        }
        return;
    }
    awaitIdle_->stop();
    apply();
    watchFolders();
}

void PortBoxWatch::apply() {
    // Copied because listing() replaces listed_.
    const std::vector<adapters::ListedPort> before = listed_;
    const std::string chosen =
        box_.currentIndex() >= 0 ? box_.currentText().toStdString() : std::string();
    listing();
    const adapters::PortListChange change = adapters::followPorts(before, listed_, chosen, kept_);
    // Kept first: its placeholder also stops Qt from choosing the first item of an emptied box.
    keep(change.kept);
    // Cleared before the removals below, since Qt moves the selection to a neighbour when the
    // current item is removed.
    if (change.kept && !chosen.empty()) box_.setCurrentIndex(-1);
    // Read after the clearing above, so -1 covers both a port just lost and no choice at all.
    const int chosenBefore = box_.currentIndex();
    for (const std::string& name : change.gone) {
        const int index = box_.findText(QString::fromStdString(name));
        if (index >= 0) box_.removeItem(index);
    }
    for (const adapters::AddedPort& added : change.added) {
        const QString name = QString::fromStdString(added.name);
        if (box_.findText(name) >= 0) continue;
        int at = 0;
        // Walks back from the new port's place to the nearest earlier port the box holds. With
        // ttyS0, ttyUSB0, ttyUSB1 listed and ttyUSB0 new at position 1, ttyS0 is found at 0 and
        // the item goes in at 1. With none before it, it goes first.
        for (std::size_t k = added.position; k-- > 0;) {
            const int before = box_.findText(QString::fromStdString(listed_[k].name));
            if (before >= 0) {
                at = before + 1;
                break;
            }
        }
        box_.insertItem(at, name);
    }
    if (change.choose) {
        box_.setCurrentIndex(box_.findText(QString::fromStdString(*change.choose)));
    } else if (chosenBefore < 0) {
        // Undoes a selection Qt may have made itself while items were inserted.
        box_.setCurrentIndex(-1);
    }
    describeItems();
    emit portsFollowed();
}

void PortBoxWatch::describeItems() {
    for (int k = 0; k < box_.count(); ++k) {
        const auto found = described_.find(box_.itemText(k));
        const std::string text =
            found == described_.end() ? std::string() : adapters::adapterText(found->second);
        // An invalid QVariant clears a description left from an earlier look.
        const QVariant shown = text.empty() ? QVariant() : QVariant(QString::fromStdString(text));
        box_.setItemData(k, shown, Qt::ToolTipRole);
        box_.setItemData(k, shown, Qt::AccessibleDescriptionRole);
    }
}

void PortBoxWatch::watchFolders() {
    QSet<QString> wanted;
    for (const QString& folder : form_.portFolders()) {
        wanted.insert(folderName(existingFolder(fileSystemPath(folder))));
    }
    for (const QString& given : form_.givenPortNames()) addFoldersOfPath(given, wanted);
    // existingFolder() can return an empty path, which cannot be watched.
    wanted.remove(QString());
    const QStringList watched = folders_->directories();
    for (const QString& folder : watched) {
        if (!wanted.contains(folder)) folders_->removePath(folder);
    }
    bool allWatched = true;
    for (const QString& folder : wanted) {
        // A folder that fails here is tried again at the next look, and the fallback timer keeps
        // looks coming until all are watched.
        if (!watched.contains(folder) && !folders_->addPath(folder)) allWatched = false;
    }
    if (allWatched) {
        fallback_->stop();
    } else if (!fallback_->isActive()) {
        fallback_->start();
    }
}

void PortBoxWatch::keep(const std::optional<adapters::KeptChoice>& kept) {
    kept_ = kept;
    box_.setPlaceholderText(kept ? QString::fromStdString(kept->name) : QString());
}

void PortBoxWatch::startUdev() {
#ifdef QUELLMARK_HAVE_UDEV
    if (!form_.followsUdev()) return;
    auto udev = std::make_unique<Udev>();
    udev->context = udev_new();
    if (udev->context == nullptr) return;
    udev->monitor = udev_monitor_new_from_netlink(udev->context, "udev");
    // The filter goes in before receiving is enabled. On any failure the local owner frees what
    // was made, and the folder watches carry on alone.
    if (udev->monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(udev->monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(udev->monitor) < 0) {
        return;
    }
    const int fd = udev_monitor_get_fd(udev->monitor);
    if (fd < 0) return;
    // Stored before the notifier is connected, because its handler reads udev_.
    udev_ = std::move(udev);
    udevNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(udevNotifier_, &QSocketNotifier::activated, this, [this] {
        // The monitor's socket does not block: take every waiting event, then look once.
        while (udev_device* device = udev_monitor_receive_device(udev_->monitor)) {
            // The event's content is not used; the look reads the whole port list afresh.
            udev_device_unref(device);
        }
        changeSeen();
    });
#endif
}

void PortBoxWatch::stopUdev() {
    // The notifier goes first, as it watches a descriptor that the monitor closes when released.
    // Both steps do nothing if udev was not started.
    delete udevNotifier_;
    udevNotifier_ = nullptr;
    udev_.reset();
}
