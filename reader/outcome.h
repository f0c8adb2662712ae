#pragma once

// How a reader operation ends: its value, or a Failure that says which ending the workflow
// takes, with which message, and what the port said when a port failure caused it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "reader/messages.h"

namespace reader {

enum class FailureKind {
    // A command failed, timed out, was refused or answered garbage; or a check of the reader
    // (support, firmware image) refused to go on. The workflow's failure ending with `message`.
    Command,
    // An exception ended the operation: the port failed (portReason holds its words) or a
    // value could not be sent. `message` is the workflow's catch-all message.
    Aborted,
    // Stopped from another thread: the stop token, SerialPort::interrupt() or close().
    Interrupted,
    // A question was answered No; nothing was sent after it.
    Declined,
    // The write ended with the reader left stopped and the port open (33 from the region
    // lock, 34 from the frequency plan).
    LeftStopped,
    // Set_Group_Area was refused: message 33, the port stays open.
    Refused,
    // Matching: a channel list or single frequency that cannot be sent, or a failure while
    // sending it; the workflow shows its wrong-frequency note.
    WrongFrequency,
    // Firmware identification: Read_ID timed out, as a reader without a working program
    // does (message 1). The update answers it with the recovery transfer.
    NoProgram,
};

// The last block of a firmware transfer that the reader acknowledged, of how many: a transfer
// that failed part-way leaves the reader half-written.
struct TransferProgress {
    std::size_t acknowledged = 0;
    std::size_t total = 0;
    friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};

struct Failure {
    Failure() = default;
    Failure(FailureKind kind, int message, std::string portReason = {},
            std::optional<TransferProgress> transfer = {})
        : kind(kind),
          message(message),
          portReason(std::move(portReason)),
          transfer(std::move(transfer)) {}

    FailureKind kind = FailureKind::Command;
    int message = messages::kNone;
    // The port's own words when a port failure ended the operation; empty otherwise.
    std::string portReason;
    // Firmware transfer only: how far it got once the erase was acknowledged.
    std::optional<TransferProgress> transfer;
    // A setting the reader did not carry out: the command's name ("Set_Delay") and the status
    // it answered with; empty otherwise.
    std::string command;
    std::optional<int32_t> status;

    friend bool operator==(const Failure&, const Failure&) = default;
};

// A value or a Failure. Outcome<void> holds nothing on success.
template <class T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : state_(std::move(value)) {}
    Outcome(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T* operator->() const { return &value(); }
    // Only when !ok().
    const Failure& failure() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Outcome<void> {
public:
    Outcome() = default;
    Outcome(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when !ok().
    const Failure& failure() const { return *failure_; }

private:
    std::optional<Failure> failure_;
};

}  // namespace reader
