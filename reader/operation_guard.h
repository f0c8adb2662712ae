#pragma once

// The operations' own plumbing: how a stop request reaches a blocked read, how exceptions
// become Failures, and how an exception of a caller's event passes through untouched.
// For reader/ only.

#include <atomic>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "protocol/rfid.h"
#include "protocol/serial_port.h"
#include "reader/outcome.h"

namespace reader::detail {

// Carries an exception thrown by a caller's event through the operation's own handlers.
// Deliberately not a std::exception, so no handler of ours takes it by accident.
struct EventFailed {
    std::exception_ptr original;
};

// Calls one of the caller's events; what it throws leaves the operation unchanged.
template <class Event>
decltype(auto) callEvent(Event&& event) {
    try {
        return std::forward<Event>(event)();
    } catch (...) {
        throw EventFailed{std::current_exception()};
    }
}

// Thrown between steps once a stop has been requested; becomes Interrupted.
struct StopRequested {};

// For the length of an operation, on its thread: a stop request interrupts the port (from
// the requesting thread, at once) and cuts the stop handshake's release pause short; the
// interrupt this raised is cleared when the operation ends, so the next operation on the port
// reads normally.
class StopWatch {
public:
    StopWatch(SerialPort& port, std::stop_token token);
    ~StopWatch();
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    bool requested() const { return token_.stop_requested(); }
    // Between two exchanges: ends the operation when a stop was requested.
    void check() const {
        if (requested()) throw StopRequested{};
    }

private:
    struct Interrupter {
        SerialPort* port;
        std::atomic<bool>* raised;
        void operator()() const {
            raised->store(true);
            port->interrupt();
        }
    };
    SerialPort& port_;
    std::stop_token token_;
    std::atomic<bool> raised_{false};
    rfid::ScopedThreadPause pause_;
    std::optional<std::stop_callback<Interrupter>> callback_;
};

inline Failure commandFailure(int message) {
    return {FailureKind::Command, message, {}, {}};
}
inline Failure interrupted() {
    return {FailureKind::Interrupted, messages::kNone, {}, {}};
}

// Runs `body` (returning Outcome<T>) and turns what it throws into a Failure: a stop, an
// interrupted or closed port into Interrupted; a port failure into Aborted with the port's
// words; any other std::exception into Aborted. An event's exception is rethrown as it was.
template <class T, class Body>
Outcome<T> guarded(const StopWatch& stop, int catchAllMessage, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const EventFailed& event) {
        std::rethrow_exception(event.original);
    } catch (const StopRequested&) {
        return interrupted();
    } catch (const SerialInterruptedError&) {
        return interrupted();
    } catch (const SerialPortError& error) {
        if (stop.requested()) return interrupted();
        return Failure{FailureKind::Aborted, catchAllMessage, error.what(), {}};
    } catch (const std::exception&) {
        if (stop.requested()) return interrupted();
        return Failure{FailureKind::Aborted, catchAllMessage, {}, {}};
    }
}

}  // namespace reader::detail
