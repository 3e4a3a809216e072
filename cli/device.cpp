#include "device.h"

#include <thread>

namespace rezuz::ctl {

std::string settingText(const LineSetting& s) {
    return std::to_string(s.baud) + "/" + parityName(s.parity);
}

Result ask(Master& master, const Frame& request, const std::string& what, Frame* reply) {
    const Transaction t = master.transact(request);
    if (!t.ok()) {
        return Result::failed(what + ": " + t.problem());
    }
    if (reply) {
        *reply = t.reply;
    }
    return {};
}

Result readRegisters(Master& master, const Frame& request, ReadReply& reply) {
    Frame bytes;
    if (Result r = ask(master, request, "read", &bytes); !r.ok) {
        return r;
    }
    reply = *parseReadReply(bytes);
    return {};
}

Result readServiceFloat(Master& master, const Frame& request, float& value) {
    Frame bytes;
    if (Result r = ask(master, request, "read", &bytes); !r.ok) {
        return r;
    }
    value = parseServiceFrame(bytes)->f32(0);
    return {};
}

Result readLine(Master& master, std::uint8_t address, LineSetting& setting) {
    ReadReply reply;
    if (Result r = readRegisters(master, readLineRequest(address), reply); !r.ok) {
        return Result::failed("line settings " + r.error);
    }
    // Registers 1..3: parity, address, baud rate; the index is the low byte.
    const std::uint8_t parity = static_cast<std::uint8_t>(reply.u16(0));
    const std::uint8_t baud = static_cast<std::uint8_t>(reply.u16(2));
    if (parity > kMaxParityIndex || baud > kMaxBaudIndex) {
        return Result::failed("line settings read: the device reports parity index " +
                              std::to_string(parity) + ", baud index " + std::to_string(baud));
    }
    setting = {kBaudRates[baud], static_cast<Parity>(parity)};
    return {};
}

Result writeLine(Master& master, std::uint8_t address, const LineSetting& setting) {
    const int baudIndex = baudIndexOf(setting.baud);
    if (baudIndex < 0) {
        return Result::failed(std::to_string(setting.baud) + " baud is not a rate the device has");
    }
    const LineSetting before = master.options().setting;
    if (Result r = ask(master,
                       writeLineRequest(address, static_cast<std::uint8_t>(setting.parity),
                                        static_cast<std::uint8_t>(baudIndex)),
                       "line settings write");
        !r.ok) {
        return r;
    }
    std::string error;
    master.setSetting(setting);
    if (!master.configure(error)) {
        master.setSetting(before);
        master.configure(error);
        return Result::failed("the port cannot follow to " + settingText(setting) + ": " + error);
    }
    LineSetting now;
    Result check = readLine(master, address, now);
    if (check.ok && now == setting) {
        return {};
    }
    master.setSetting(before);
    master.configure(error);
    if (!check.ok) {
        return Result::failed("verify failed: no valid reply at " + settingText(setting) + " (" +
                              check.error + ")");
    }
    return Result::failed("verify failed: the device reads back " + settingText(now));
}

Result changeAddress(Master& master, std::uint8_t oldAddress, std::uint8_t newAddress) {
    if (Result r = ask(master, changeAddressRequest(oldAddress, newAddress), "address change");
        !r.ok) {
        return r;
    }
    LineSetting setting;
    if (Result r = readLine(master, newAddress, setting); !r.ok) {
        return Result::failed("verify failed: no valid reply at address " +
                              std::to_string(newAddress) + " (" + r.error + ")");
    }
    return {};
}

Result readMeasurement(Master& master, Measurement& settings) {
    Frame bytes;
    if (Result r = ask(master, readSettingsRequest(), "measurement settings read", &bytes); !r.ok) {
        return r;
    }
    const auto parsed = parseSettings(*parseServiceFrame(bytes));
    if (!parsed) {
        return Result::failed("measurement settings read: the reply does not fit");
    }
    settings = {parsed->inputType, parsed->low, parsed->high};
    return {};
}

Result writeMeasurement(Master& master, const Measurement& settings) {
    if (Result r =
            ask(master,
                writeSettingsRequest(settings.inputType, static_cast<std::uint16_t>(settings.low),
                                     static_cast<std::uint16_t>(settings.high)),
                "measurement settings write");
        !r.ok) {
        return r;
    }
    Measurement now;
    if (Result r = readMeasurement(master, now); !r.ok) {
        return Result::failed("verify failed: " + r.error);
    }
    if (now != settings) {
        return Result::failed(
            "verify failed: the device reads back " +
            std::string(now.inputType <= kMaxInputType ? kInputTypeNames[now.inputType] : "?") +
            " " + std::to_string(now.low) + ".." + std::to_string(now.high));
    }
    return {};
}

Result writeOffset(Master& master, std::int16_t tenths) {
    return ask(master, writeOffsetRequest(static_cast<std::uint16_t>(tenths)), "offset write");
}

ServiceAnswers countServiceAnswers(Master& master) {
    const Frame request = readSettingsRequest();
    const Transaction t = master.transact(request, 0);
    ServiceAnswers answers;
    answers.first = t.outcome;
    if (!t.ok()) {
        return answers;
    }
    answers.replies = 1;
    Frame heard = master.listenAfterReply(master.othersWindow(request));
    Bytes rest(heard);
    while (const auto match = findReply(request, rest)) {
        ++answers.replies;
        answers.strayBytes += match->offset;
        rest = rest.subspan(match->offset + match->length);
    }
    answers.strayBytes += rest.size();
    return answers;
}

Result requireOneDevice(Master& master) {
    const ServiceAnswers answers = countServiceAnswers(master);
    if (!answers.several()) {
        return {};
    }
    const std::string heard = answers.first == Outcome::Garbage
                                  ? "their replies collide"
                                  : std::to_string(answers.replies) + " replies and " +
                                        std::to_string(answers.strayBytes) +
                                        " stray bytes came back";
    return Result::failed("more than one device answers (" + heard +
                          "): service frames carry no address, so every device on the line "
                          "would take this");
}

std::string verdictName(ProbeVerdict verdict) {
    switch (verdict) {
        case ProbeVerdict::Silence:
            return "silence";
        case ProbeVerdict::Garbage:
            return "garbage";
        case ProbeVerdict::Valid:
            return "valid";
        case ProbeVerdict::Exception:
            return "exception";
    }
    return "?";
}

std::vector<ProbeEvent> scan(Master& master, const ScanPlan& plan, const ScanCallbacks& callbacks) {
    std::vector<ProbeEvent> found;
    for (const LineSetting& setting : plan.settings) {
        master.setSetting(setting);
        std::string error;
        if (!master.configure(error)) {
            if (callbacks.refused) {
                callbacks.refused(setting, error);
            }
            continue;
        }
        for (int address = plan.from; address <= plan.to; ++address) {
            const auto a = static_cast<std::uint8_t>(address);
            const Transaction t = master.transact(readTemperatureRequest(a));
            ProbeEvent event{setting, a};
            switch (t.outcome) {
                case Outcome::Reply:
                    event.verdict = ProbeVerdict::Valid;
                    event.tenths = parseReadReply(t.reply)->i16(0);
                    break;
                case Outcome::Exception:
                    event.verdict = ProbeVerdict::Exception;
                    event.exceptionCode = t.exceptionCode;
                    break;
                case Outcome::Garbage:
                    event.verdict = ProbeVerdict::Garbage;
                    break;
                case Outcome::Silence:
                    event.verdict = ProbeVerdict::Silence;
                    break;
                case Outcome::LineGone:
                    if (callbacks.refused) {
                        callbacks.refused(setting, t.problem());
                    }
                    return found;
            }
            if (callbacks.probed) {
                callbacks.probed(event);
            }
            if (event.verdict == ProbeVerdict::Valid || event.verdict == ProbeVerdict::Exception) {
                found.push_back(event);
            }
        }
    }
    return found;
}

}  // namespace rezuz::ctl
