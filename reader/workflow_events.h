#pragma once

// What an operation tells or asks whoever runs it while it runs. The operation calls these on
// its own thread and waits for each to return: the window answers through its dialogs on the
// window's thread, the command line from its flags. An exception thrown by one of them ends
// the operation and reaches the operation's caller unchanged (nothing is sent after it).

#include <vector>

#include "reader/identity.h"

namespace reader {

class WorkflowEvents {
public:
    virtual ~WorkflowEvents() = default;

    // A Yes/No question by message number (35, 14, 16); true for Yes. The operation waits for
    // the answer and sends nothing meanwhile.
    virtual bool ask(int message) = 0;
    // The progress dialog now says this message (58 after a Yes to 35, 11 before a transfer).
    virtual void progress(int /*message*/) {}
    // Read_Version has answered: model, version and kind are known, before the support check
    // (the read shows them even when the reader is not supported; the write prepares the page
    // for the kind here). Parts not read yet are empty.
    virtual void versionRead(const Identity& /*reader*/) {}
};

// Answers every question the same way and records what was asked and shown.
class FixedAnswers : public WorkflowEvents {
public:
    explicit FixedAnswers(bool yes) : yes_(yes) {}
    bool ask(int message) override {
        asked.push_back(message);
        return yes_;
    }
    void progress(int message) override { progressShown.push_back(message); }

    std::vector<int> asked;
    std::vector<int> progressShown;

private:
    bool yes_;
};

}  // namespace reader
