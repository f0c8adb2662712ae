#include <string>

#include "cli/actions.h"
#include "cli/cli_command.h"

namespace cli {

PortJob rawJob(const RawRequest& request, const GlobalOptions& global) {
    // Raw's own line stays as it always was for one port; with --json or several ports each
    // line also names its port.
    const bool namePort = global.json || global.ports.size() > 1;
    return {[&request, timeout = global.timeout, namePort](PortContext& context) {
        JobResult result;
        for (const auto& command : request.commands) {
            const Outcome outcome = runCommand(context.port(), command, timeout);
            const std::string json = toJson(outcome);
            if (namePort) {
                context.object(std::string_view(json).substr(1, json.size() - 2));
            } else {
                context.console().chainLine(json);
            }
            if (outcome.status != 1 && result.ok) {
                result = {false, command.name + ": status " + std::to_string(outcome.status)};
            }
        }
        context.console().endChain();
        return result;
    }};
}

}  // namespace cli
