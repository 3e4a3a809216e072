// What the port panel offers and says, without a toolkit: the ports to
// choose from with the ones left out and why, and the reasons shown under
// "Ош.COM!". Both window hosts render these.
#pragma once

#include <string>
#include <vector>

namespace rezuz {

struct PortChoice {
    int number = 0;           // the port number CnComm opens
    std::string displayName;  // the combo entry
    std::string byIdName;     // the stable name, for a tool tip; may be empty
};

struct PortChoices {
    std::vector<PortChoice> ports;
    // The ports a probe left out, one "name: reason" line each, under a
    // heading; empty when none was.
    std::string leftOut;
};

// Probes the ports the system knows.
PortChoices probePortChoices();

// The reason shown under "Ош.COM!" for an error number, in Russian; empty
// when there is nothing useful to say.
std::string portFailureReason(int error);

}  // namespace rezuz
