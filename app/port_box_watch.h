#pragma once

// The port box follows the ports as they are plugged and pulled. The system's device list is
// watched (udev's events where the system has them, and the device folders through
// QFileSystemWatcher), as are the paths given with --port and the folders their links lead
// into. A change is looked at once things settle, and applied only while no workflow runs; one
// seen during a workflow waits for its end.

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "adapters/port_list_changes.h"
#include "adapters/serial_adapters.h"

class MyForm;

class PortBoxWatch : public QObject {
    Q_OBJECT

public:
    // Follows form.COMPortcomboBox once start() is called. Window thread only.
    explicit PortBoxWatch(MyForm& form);
    ~PortBoxWatch() override;

    // The names the box lists now, in order: the system's ports, then the given names (--port,
    // --demo) not seen gone. Taken as what the box holds from now on.
    QStringList listing();
    // After the box was filled (at start-up, by COMPortcomboBox_MouseClick): each item's
    // description, and a kept choice that has come back chosen again.
    void boxFilled();
    // Begins watching.
    void start();

    // A port that went while chosen: its name, shown in the box until it is back. Empty: none.
    QString keptChoice() const;

signals:
    // A look at the ports has been applied to the box (whether or not anything changed).
    void portsFollowed();
    // A change was seen while a workflow ran; it is applied once the workflow has ended.
    void followDeferred();

private:
    void changeSeen();
    void look();
    void apply();
    void describeItems();
    void watchFolders();
    void startUdev();
    void stopUdev();
    void keep(const std::optional<adapters::KeptChoice>& kept);

    MyForm& form_;
    QComboBox& box_;
    QFileSystemWatcher* folders_;
    // Gathers a burst of events (a plug makes several) into one look.
    QTimer* settle_;
    // While a change waits for a workflow to end.
    QTimer* awaitIdle_;
    // The slow look, only where a folder that matters cannot be watched.
    QTimer* fallback_;
    QSocketNotifier* udevNotifier_ = nullptr;
    struct Udev;
    std::unique_ptr<Udev> udev_;
    std::vector<adapters::ListedPort> listed_;
    std::map<QString, adapters::SerialAdapter> described_;
    std::map<QString, adapters::GivenPortState> given_;
    std::optional<adapters::KeptChoice> kept_;
    bool started_ = false;
};
