#pragma once

// How a list of port names follows the ports as they come and go, and which one stays chosen.
// Plain values, no I/O.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace adapters {

// A port as a list shows it: its name, and the adapter's stable name (its /dev/serial/by-id
// link) when it has one.
struct ListedPort {
    std::string name;
    std::string stableName;
    friend bool operator==(const ListedPort&, const ListedPort&) = default;
};

// The chosen port that has gone: its name stays shown until a port of that name, or the same
// adapter under another name, comes back.
struct KeptChoice {
    std::string name;
    std::string stableName;
    friend bool operator==(const KeptChoice&, const KeptChoice&) = default;
};

struct AddedPort {
    std::string name;
    std::size_t position;  // its index in the new list
    friend bool operator==(const AddedPort&, const AddedPort&) = default;
};

struct PortListChange {
    // Names of the old list that the new one lacks, in the old list's order.
    std::vector<std::string> gone;
    // Names of the new list that the old one lacks, in the new list's order.
    std::vector<AddedPort> added;
    // The port to choose now: the kept choice has come back (under this name).
    std::optional<std::string> choose;
    // What stays kept afterwards (the chosen port went, or a kept one is still away).
    std::optional<KeptChoice> kept;
    bool changesList() const { return !gone.empty() || !added.empty(); }
    friend bool operator==(const PortListChange&, const PortListChange&) = default;
};

// From the list `before` (what is shown) to `after` (what is present now). `chosen` is the name
// chosen now, empty for none; `kept` what an earlier change kept. A choice that is still listed
// ends any kept one; one that `before` never held is left alone. A kept choice comes back first by
// its stable name, else by its name.
PortListChange followPorts(const std::vector<ListedPort>& before,
                           const std::vector<ListedPort>& after, const std::string& chosen,
                           const std::optional<KeptChoice>& kept);

// Whether a port given by its path (--port) is listed. A path never seen is listed as given,
// so that a port named before it exists still shows; one seen and then gone is not, until its
// path is back.
enum class GivenPortState { NotSeenYet, Present, Gone };
GivenPortState nextGivenPortState(GivenPortState state, bool pathExists);
inline bool givenPortListed(GivenPortState state) {
    return state != GivenPortState::Gone;
}

}  // namespace adapters
