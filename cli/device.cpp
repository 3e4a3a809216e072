/*
 * Carries out each device function over a Master: a request goes through ask or master.transact,
 * the outcome becomes a Result with text, and writes are read back to verify them. writeLine and
 * changeAddress depend on the master's current line setting. When a check fails, writeLine puts
 * the master back on the setting it had before. countServiceAnswers and requireOneDevice keep
 * listening after the first reply to service frames, to catch more than one device on the line.
 * scan walks every setting and address, passes each probe to the callbacks, and collects the
 * devices that answered, including late replies that the master set aside.
 */
#include "device.h"

#include <thread>

namespace rezuz::ctl {

std::string settingText(const LineSetting& s) {
    // For example, 9600 baud with Parity::None gives "9600/none".
    return std::to_string(s.baud) + "/" + parityName(s.parity);
}

Result ask(Master& master, const Frame& request, const std::string& what, Frame* reply) {
    // The one-argument transact uses the master's configured retry count.
    const Transaction t = master.transact(request);
    if (!t.ok()) {
        return Result::failed(what + ": " + t.problem());
    }
    // The reply is copied only when the caller gives a place for it; writes that need only the
    // acknowledgement pass none.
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
        // The caller's error is prefixed, giving for example "line settings read: no reply
        // (time-out)".
        return Result::failed("line settings " + r.error);
    }
    // Registers 1..3: parity, address, baud rate; the index is the low byte.
    const std::uint8_t parity = static_cast<std::uint8_t>(reply.u16(0));
    // Index 2 is the third register, the baud index; index 1, the address, is not needed here.
    const std::uint8_t baud = static_cast<std::uint8_t>(reply.u16(2));
    // An index past the tables would read outside kBaudRates or name no Parity, so the raw indices
    // are reported instead.
    if (parity > kMaxParityIndex || baud > kMaxBaudIndex) {
        return Result::failed("line settings read: the device reports parity index " +
                              std::to_string(parity) + ", baud index " + std::to_string(baud));
    }
    setting = {kBaudRates[baud], static_cast<Parity>(parity)};
    return {};
}

Result sendLineSettings(Master& master, std::uint8_t address, const LineSetting& setting) {
    // A negative index means the rate is not in the device's table; this is caught before anything
    // is sent.
    const int baudIndex = baudIndexOf(setting.baud);
    if (baudIndex < 0) {
        return Result::failed(std::to_string(setting.baud) + " baud is not a rate the device has");
    }
    // Only the acknowledgement matters here, and the master's own line setting is left unchanged.
    return ask(master,
               writeLineRequest(address, static_cast<std::uint8_t>(setting.parity),
                                static_cast<std::uint8_t>(baudIndex)),
               "line settings write");
}

Result writeLine(Master& master, std::uint8_t address, const LineSetting& setting) {
    // This is saved before anything is sent, so every failure after the write can put the port
    // back.
    const LineSetting before = master.options().setting;
    if (Result r = sendLineSettings(master, address, setting); !r.ok) {
        return r;
    }
    std::string error;
    // Once the device has acknowledged, it listens at the new setting, so the port must move
    // before the read-back.
    master.setSetting(setting);
    if (!master.configure(error)) {
        master.setSetting(before);
        master.configure(error);
        return Result::failed("the port cannot follow to " + settingText(setting) + ": " + error);
    }
    LineSetting now;
    // A valid reply at the new setting shows that the device and the port both moved.
    Result check = readLine(master, address, now);
    if (check.ok && now == setting) {
        return {};
    }
    // Either no valid reply came or the values differ; in both cases the master returns to the
    // setting it had before.
    master.setSetting(before);
    master.configure(error);
    if (!check.ok) {
        return Result::failed("verify failed: no valid reply at " + settingText(setting) + " (" +
                              check.error + ")");
    }
    return Result::failed("verify failed: the device reads back " + settingText(now));
}

Result changeAddress(Master& master, std::uint8_t oldAddress, std::uint8_t newAddress,
                     std::string* note) {
    const Transaction ack = master.transact(changeAddressRequest(oldAddress, newAddress));
    // A refusal, a lost port or a stop request ends here. Silence and Garbage go on, because the
    // device may have moved even though its acknowledgement was lost.
    if (ack.outcome == Outcome::Exception || ack.outcome == Outcome::LineGone ||
        ack.outcome == Outcome::Interrupted) {
        return Result::failed("address change: " + ack.problem());
    }
    LineSetting setting;
    // The new address is read whatever the acknowledgement got.
    const Result atNew = readLine(master, newAddress, setting);
    // When the acknowledgement is good, this read is the verification.
    if (ack.ok()) {
        return atNew.ok ? Result{}
                        : Result::failed("verify failed: no valid reply at address " +
                                         std::to_string(newAddress) + " (" + atNew.error + ")");
    }
    // From here on the acknowledgement got Silence or Garbage.
    const std::string lost = "the address change got " + ack.problem();
    if (atNew.ok) {
        if (note) {
            *note = lost + ", but the device answers at " + std::to_string(newAddress);
        }
        return {};
    }
    // Nothing answers at the new address, so the old one tells whether the device stayed where it
    // was.
    if (readLine(master, oldAddress, setting).ok) {
        return Result::failed(lost + "; the device still answers at " + std::to_string(oldAddress) +
                              ": it did not move");
    }
    return Result::failed(lost + "; no device answers at " + std::to_string(newAddress) +
                          " nor at " + std::to_string(oldAddress));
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
    // The casts keep the two's-complement bits of negative limits: for example, -50 is sent as
    // 0xFFCE.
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
    // The defaulted == compares input type, low and high.
    if (now != settings) {
        // The input type is checked before it indexes the name table; a value out of range prints
        // "?".
        return Result::failed(
            "verify failed: the device reads back " +
            std::string(now.inputType <= kMaxInputType ? kInputTypeNames[now.inputType] : "?") +
            " " + std::to_string(now.low) + ".." + std::to_string(now.high));
    }
    return {};
}

Result writeOffset(Master& master, std::int16_t tenths) {
    // For example, -15 tenths is sent as 0xFFF1.
    return ask(master, writeOffsetRequest(static_cast<std::uint16_t>(tenths)), "offset write");
}

ServiceAnswers countServiceAnswers(Master& master) {
    const Frame request = readSettingsRequest();
    // No retries are allowed, so the first reply belongs to this one request, and anything heard
    // afterwards comes from other devices.
    const Transaction t = master.transact(request, 0);
    ServiceAnswers answers;
    answers.first = t.outcome;
    // On any other outcome, replies stays 0; several() still flags Garbage.
    if (!t.ok()) {
        return answers;
    }
    answers.replies = 1;
    // The window is the expected reply length at this baud rate, plus the allowance and one frame
    // gap.
    Frame heard = master.listenAfterReply(master.othersWindow(request));
    Bytes rest(heard);
    // findReply tries each offset in turn. The bytes it skips before a match are stray, and the
    // matched reply is consumed.
    while (const auto match = findReply(request, rest)) {
        ++answers.replies;
        answers.strayBytes += match->offset;
        rest = rest.subspan(match->offset + match->length);
    }
    // Whatever follows the last match is stray. For example, with 30 bytes heard and one 12-byte
    // reply at offset 3, replies becomes 2 and strayBytes becomes 3 + 15 = 18.
    answers.strayBytes += rest.size();
    return answers;
}

Result requireOneDevice(Master& master) {
    const ServiceAnswers answers = countServiceAnswers(master);
    // A silent line passes here, as does a single clean reply.
    if (!answers.several()) {
        return {};
    }
    // After Garbage, replies is 0, so the counts would say nothing useful.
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
    // This is reached only for a value outside the enum.
    return "?";
}

namespace {

ProbeEvent probeEvent(const LineSetting& setting, std::uint8_t address, Outcome outcome,
                      const Frame& reply) {
    // Only setting and address are set here; the other fields keep their defaults unless the
    // outcome below fills them.
    ProbeEvent event{setting, address};
    switch (outcome) {
        case Outcome::Reply:
            event.verdict = ProbeVerdict::Valid;
            // The first register of the temperature reply is read as signed tenths.
            event.tenths = parseReadReply(reply)->i16(0);
            break;
        case Outcome::Exception:
            event.verdict = ProbeVerdict::Exception;
            // An exception reply is laid out as address, function with the high bit set, then the
            // code in byte 2.
            event.exceptionCode = reply[2];
            break;
        case Outcome::Garbage:
            event.verdict = ProbeVerdict::Garbage;
            break;
        // Silence, LineGone and Interrupted all map to Silence; scan returns before reporting a
        // probe that got the last two.
        default:
            event.verdict = ProbeVerdict::Silence;
    }
    return event;
}

// The reply to the previous probe that came during this one.
ProbeEvent lateEvent(const LineSetting& setting, const Frame& reply) {
    // The function byte's high bit marks an exception reply.
    const bool refused = (reply[1] & 0x80) != 0;
    // The address comes from the reply's own first byte, because it answers an earlier probe, not
    // the current one.
    ProbeEvent event =
        probeEvent(setting, reply[0], refused ? Outcome::Exception : Outcome::Reply, reply);
    event.late = true;
    return event;
}

// Silence and Garbage reach the callback but are not collected.
bool answered(const ProbeEvent& event) {
    return event.verdict == ProbeVerdict::Valid || event.verdict == ProbeVerdict::Exception;
}

}  // namespace

std::vector<ProbeEvent> scan(Master& master, const ScanPlan& plan, const ScanCallbacks& callbacks) {
    std::vector<ProbeEvent> found;
    auto report = [&](const ProbeEvent& event) {
        if (callbacks.probed) {
            callbacks.probed(event);
        }
        if (answered(event)) {
            found.push_back(event);
        }
    };
    for (const LineSetting& setting : plan.settings) {
        // Each setting is applied and the port reconfigured; a setting the driver refuses is
        // skipped, and the scan goes on to the next one.
        master.setSetting(setting);
        std::string error;
        if (!master.configure(error)) {
            if (callbacks.refused) {
                callbacks.refused(setting, error);
            }
            continue;
        }
        // An int counter ends the loop even when plan.to is 255, where a uint8_t counter would
        // wrap around.
        for (int address = plan.from; address <= plan.to; ++address) {
            const auto a = static_cast<std::uint8_t>(address);
            const Transaction t = master.transact(readTemperatureRequest(a));
            // A late reply is reported before the current probe's own verdict, so events keep the
            // order in which the probes were sent.
            if (!t.lateReply.empty()) {
                report(lateEvent(setting, t.lateReply));
            }
            // On a stop, what was found so far is returned, and the current probe is not reported.
            if (t.outcome == Outcome::Interrupted) {
                return found;
            }
            if (t.outcome == Outcome::LineGone) {
                if (callbacks.lost) {
                    callbacks.lost(t.problem());
                }
                return found;
            }
            report(probeEvent(setting, a, t.outcome, t.reply));
        }
    }
    // The master stays at the last setting that was tried.
    return found;
}

}  // namespace rezuz::ctl
