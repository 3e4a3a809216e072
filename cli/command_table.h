// The one table of rezuz-ctl's commands, after git's: a command is its name,
// its usage, its summary and help, what --json prints for it, the set-up of
// its own arguments and its handler. The help comes from the same table, so
// a command cannot exist without its help.
#pragma once

#include <span>

#include "arguments.h"
#include "output.h"

namespace rezuz::ctl {

// What a handler works with.
struct Invocation {
    const Args& args;
    Session& session;
    Environment& env;
    // A command that answers once fills this in and run() prints it; a
    // command that prints as it goes (scan, watch, provision) leaves it.
    Output& output;
};

struct Command {
    const char* name;
    const char* usage;    // after "rezuz-ctl "
    const char* summary;  // one line in the program's help
    const char* detail;   // more in the command's own help
    const char* json;     // what --json prints for it
    // Adds the command's own options and positional arguments.
    void (*setUp)(CLI::App& command, Args& args);
    // Returns the exit status; throws UsageError or Failure.
    int (*handler)(Invocation& call);
};

std::span<const Command> commands();
const Command* findCommand(std::string_view name);

// The handlers and set-ups, one file per command family.
// scan.cpp
int commandPorts(Invocation&);
void setUpScan(CLI::App&, Args&);
int commandScan(Invocation&);
// device_commands.cpp: the addressed device commands
void setUpLine(CLI::App&, Args&);
int commandLine(Invocation&);
void setUpAddress(CLI::App&, Args&);
int commandAddress(Invocation&);
void setUpNothing(CLI::App&, Args&);  // a command with the shared options only
int commandLock(Invocation&);
int commandUnlock(Invocation&);
// service_commands.cpp: the commands in service frames
void setUpConfig(CLI::App&, Args&);
int commandConfig(Invocation&);
void setUpOffset(CLI::App&, Args&);
int commandOffset(Invocation&);
int commandStatus(Invocation&);
// calibration.cpp
void setUpAdc(CLI::App&, Args&);
int commandAdc(Invocation&);
void setUpExcitation(CLI::App&, Args&);
int commandExcitation(Invocation&);
void setUpCj(CLI::App&, Args&);
int commandCj(Invocation&);
void setUpLoop(CLI::App&, Args&);
int commandLoop(Invocation&);
// watch.cpp
void setUpWatch(CLI::App&, Args&);
int commandWatch(Invocation&);
// provision_command.cpp
void setUpProvision(CLI::App&, Args&);
int commandProvision(Invocation&);

}  // namespace rezuz::ctl
