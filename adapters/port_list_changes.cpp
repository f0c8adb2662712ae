/*
 * Compares two port lists by name and settles which port stays chosen, working only on the values
 * passed in. followPorts first records the names that went and came. A choice that is still listed
 * then ends the call, while one that went becomes the kept choice and is looked for in the new
 * list. nextGivenPortState separately tracks a port given by its path.
 */
#include "adapters/port_list_changes.h"

#include <algorithm>

namespace adapters {
namespace {

const ListedPort* findByName(const std::vector<ListedPort>& ports, const std::string& name) {
    const auto found = std::find_if(ports.begin(), ports.end(),
                                    [&name](const ListedPort& port) { return port.name == name; });
    return found == ports.end() ? nullptr : &*found;
}

const ListedPort* findReturned(const std::vector<ListedPort>& ports, const KeptChoice& kept) {
    // An empty stable name would equal that of the first port without one and bring back the wrong
    // port.
    if (!kept.stableName.empty()) {
        for (const ListedPort& port : ports) {
            if (port.stableName == kept.stableName) return &port;
        }
    }
    return findByName(ports, kept.name);
}

}  // namespace

PortListChange followPorts(const std::vector<ListedPort>& before,
                           const std::vector<ListedPort>& after, const std::string& chosen,
                           const std::optional<KeptChoice>& kept) {
    PortListChange change;
    for (const ListedPort& port : before) {
        if (findByName(after, port.name) == nullptr) change.gone.push_back(port.name);
    }
    for (std::size_t k = 0; k < after.size(); ++k) {
        if (findByName(before, after[k].name) == nullptr)
            change.added.push_back({after[k].name, k});
    }
    std::optional<KeptChoice> stillKept = kept;
    if (!chosen.empty()) {
        if (findByName(after, chosen) != nullptr) return change;
        // A name the list never held (put there by hand) is not the list's to follow.
        const ListedPort* was = findByName(before, chosen);
        if (was == nullptr) return change;
        // The kept choice is looked up at once: if ttyUSB0 went and its stable name is now on
        // ttyUSB1, choose is ttyUSB1 and kept stays empty.
        stillKept = KeptChoice{chosen, was->stableName};
    }
    if (!stillKept) return change;
    if (const ListedPort* back = findReturned(after, *stillKept)) {
        change.choose = back->name;
    } else {
        change.kept = stillKept;
    }
    return change;
}

GivenPortState nextGivenPortState(GivenPortState state, bool pathExists) {
    if (pathExists) return GivenPortState::Present;
    return state == GivenPortState::NotSeenYet ? GivenPortState::NotSeenYet : GivenPortState::Gone;
}

}  // namespace adapters
