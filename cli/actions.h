#pragma once

// The subcommands of quellmark-cli, each a job run on every --port (ports excepted).

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/port_runner.h"

namespace cli {

// raw: the commands in order on the open port, one JSON line each; a status other than 1
// fails the port (the chain still runs to its end).
PortJob rawJob(const RawRequest& request, const GlobalOptions& global);

// ports: the serial ports the system lists, with what it knows of each.
int listPorts(Console& console);

}  // namespace cli
