#include "ctl.h"

#include <ostream>

#include "command_table.h"
#include "typed_number.h"
#include "version.h"

namespace rezuz::ctl {
namespace {

constexpr const char* kProgramDescription =
    "The temperature transmitters on an RS-485 line, from the command line.";

constexpr const char* kExitStatuses =
    "Exit status: 0 done; 1 device error (no reply, an exception, a verify that failed, "
    "nothing found, a check that refused, an interrupted provisioning); 2 usage or port error; "
    "130 interrupted by Ctrl-C, SIGTERM or SIGHUP (the current request ends, the port is "
    "closed and the program says so; watch ends there with 0).";

// Words of `text` in lines of at most `width` characters.
std::string wrapped(std::string_view text, std::size_t width = 78, std::string_view indent = "") {
    std::string out;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        end = end == std::string_view::npos ? text.size() : end;
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) {
            continue;
        }
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            out += std::string(indent) + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
    }
    return line.empty() ? out : out + std::string(indent) + line + "\n";
}

std::string programFooter() {
    std::string text =
        "\nWith --json a command prints JSON on stdout, one object a line, valid UTF-8:\n";
    for (const Command& c : commands()) {
        text += "  " + std::string(c.name) + std::string(12 - std::string_view(c.name).size(), ' ');
        text += wrapped(c.json, 78, std::string(14, ' ')).substr(14);
    }
    text += wrapped(
        "A command that fails prints {\"command\",\"ok\":false,\"error\",\"exit\"}; one "
        "that succeeds with one object prints {\"command\",\"ok\":true,...}.",
        78, "  ");
    return text + "\n" + wrapped(kExitStatuses);
}

// Usage first, then what the command does, then its options and the shared
// ones; the program's help ends with --json and the exit statuses.
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_description(const CLI::App*) const override { return ""; }
    std::string make_usage(const CLI::App* app, std::string) const override {
        const Command* command = findCommand(app->get_name());
        if (!app->get_parent() || !command) {
            return "Usage: rezuz-ctl COMMAND [ARGUMENTS] [OPTIONS]\n\n" +
                   wrapped(kProgramDescription) + "\n";
        }
        std::string about = command->summary;
        about[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(about[0])));
        return "Usage: rezuz-ctl " + std::string(command->usage) + " [OPTIONS]\n\n" +
               wrapped(about + ". " + command->detail) + "\n" +
               wrapped("With --json: " + std::string(command->json) + ".");
    }
};

void setUpProgram(CLI::App& app, Args& args) {
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_version_flag("--version", "rezuz-ctl " + std::string(kVersion),
                         "print the version and exit");
    app.require_subcommand(1);
    app.footer(programFooter());
    for (const Command& c : commands()) {
        CLI::App* sub = app.add_subcommand(c.name, c.summary);
        sub->group("Commands");
        sub->footer(wrapped(kExitStatuses));
        sub->callback([&args, name = c.name] { args.command = name; });
        // Words the command does not take are told in our own words, in order.
        sub->allow_extras();
        c.setUp(*sub, args);
        addSharedOptions(*sub, args);
    }
}

// The one way a failure is told: text on stderr, or a JSON line.
int report(const Args& args, Environment& env, int code, const std::string& message) {
    if (args.json) {
        Json failed = {
            {"command", args.command}, {"ok", false}, {"error", message}, {"exit", code}};
        env.out << jsonLine(failed) << "\n";
    } else {
        env.err << "rezuz-ctl: " << message << "\n";
    }
    return code;
}

int runCommand(const Command& command, const Args& args, Environment& env) {
    Output output;
    Session session(args, env);
    Invocation call{args, session, env, output};
    int code = kExitDone;
    std::string problem;
    try {
        code = command.handler(call);
    } catch (const UsageError& e) {
        code = kExitUsage;
        problem = e.message;
    } catch (const Failure& f) {
        code = f.code;
        problem = f.message;
    }
    const std::string port = session.close();
    // A command cut short by a signal; watch and provision end on their own.
    if (!problem.empty() && session.stopRequested()) {
        return report(args, env, kExitInterrupted,
                      "interrupted: " + problem + (port.empty() ? "" : "; " + port + " closed"));
    }
    if (!problem.empty()) {
        return report(args, env, code, problem);
    }
    if (output.json.empty() && output.text.empty()) {
        return code;  // the command printed as it went
    }
    if (args.json) {
        Json done = {{"command", args.command}, {"ok", true}};
        done.update(output.json);
        env.out << jsonLine(done) << "\n";
    } else {
        env.out << output.text;
    }
    return code;
}

}  // namespace

std::optional<long long> scaledDecimal(std::string_view text, int decimals) {
    const Typed<std::int32_t> value = typedScaled(text, decimals, INT32_MIN, INT32_MAX);
    return value.check == TypedCheck::Ok ? std::optional<long long>(value.value) : std::nullopt;
}

int run(std::span<const std::string> arguments, Environment& env) {
    Args args;
    CLI::App app;
    setUpProgram(app, args);
    // "help COMMAND" is the command's --help.
    std::vector<std::string> words(arguments.begin(), arguments.end());
    if (!words.empty() && words[0] == "help") {
        words.erase(words.begin());
        words.push_back("--help");
    }
    if (words.empty()) {
        env.err << app.help();
        return kExitUsage;
    }
    if (!words[0].starts_with("-") && !findCommand(words[0])) {
        env.err << "rezuz-ctl: unknown command '" << words[0] << "' (see rezuz-ctl --help)\n";
        return kExitUsage;
    }
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        app.failure_message([](const CLI::App*, const CLI::Error& error) {
            return "rezuz-ctl: " + std::string(error.what()) + " (see rezuz-ctl --help)\n";
        });
        return app.exit(e, env.out, env.err) == 0 ? kExitDone : kExitUsage;
    } catch (const UsageError& e) {
        env.err << "rezuz-ctl: " << e.message << "\n";
        return kExitUsage;
    }
    std::string extras;
    for (const std::string& word : app.remaining(true)) {
        // CLI11 hands back the "--" that ended the options among the extras.
        if (word != "--") {
            extras += " " + word;
        }
    }
    if (!extras.empty()) {
        env.err << "rezuz-ctl: " << args.command << " does not take" << extras << " (see rezuz-ctl "
                << args.command << " --help)\n";
        return kExitUsage;
    }
    return runCommand(*findCommand(args.command), args, env);
}

}  // namespace rezuz::ctl
