#include <string>

#include "cli/actions.h"
#include "firmware/firmware_image.h"
#include "reader/firmware_transfer.h"

namespace cli {
namespace {

// The update's questions answered from --force; a stop is taken after the block in flight.
class TransferEvents : public reader::FirmwareEvents {
public:
    TransferEvents(PortContext& context, bool force) : context_(context), force_(force) {}

    bool ask(int message) override {
        asked = message;
        return force_;
    }
    void blockAcknowledged(std::size_t acknowledged, std::size_t total) override {
        context_.progress({acknowledged, total, "blocks"});
    }
    bool stopRequested() override { return context_.stopToken().stop_requested(); }
    void stopTaken() override { context_.line("stopping after the block in flight"); }

    int asked = messages::kNone;

private:
    PortContext& context_;
    bool force_;
};

}  // namespace

LoadedImage loadImage(const FirmwareRequest& request, const SideFiles& files) {
    firmware::ImageFile file = firmware::readImageFile(request.image);
    switch (file.status) {
        case firmware::ImageFileStatus::Ok:
            return {std::move(file.bytes), {}};
        case firmware::ImageFileStatus::Unreadable:
            return {{}, request.image + ": " + files.message(messages::kFirmwareImageUnreadable)};
        case firmware::ImageFileStatus::TooShort:
        case firmware::ImageFileStatus::TooLong:
            break;
    }
    return {{}, request.image + ": " + files.message(messages::kFirmwareImageWrongSize)};
}

PortJob firmwareJob(const FirmwareRequest& request, const std::vector<uint8_t>& image,
                    const SideFiles& files) {
    PortJob job;
    job.opensPort = true;
    job.stopsItself = true;
    job.run = [&request, &image, &files](PortContext& context) -> JobResult {
        if (request.recover) {
            // The forced erase leaves no program: the update then finds no answer to Read_ID
            // and sends the image by the recovery transfer.
            const auto erased = reader::eraseFirmware(context.port(), image);
            if (!erased) return {false, "erase: " + files.failureText(erased.failure())};
            context.line("erased");
        } else {
            context.port().open();
        }
        TransferEvents events(context, request.force);
        const auto updated = reader::updateFirmware(context.port(), image, request.force, events);
        if (!updated) {
            const reader::Failure& failure = updated.failure();
            if (failure.kind == reader::FailureKind::Declined) {
                return {false, files.message(events.asked) + " (give --force to update)"};
            }
            return {false, files.failureText(failure)};
        }
        if (updated->stopped) return {false, files.message(messages::kUpdateStopped)};
        if (context.console().json()) {
            context.object(std::string("\"updated\": true, \"recovery\": ") +
                           (updated->recovery ? "true" : "false"));
        } else {
            context.line(files.message(messages::kUpdateFinished) +
                         (updated->recovery ? " (recovery transfer)" : ""));
        }
        return {};
    };
    return job;
}

}  // namespace cli
