// Brisvane: started by the desktop session at login, it starts Velmora in
// login mode and exits. It shares no code with Velmora; the two meet only
// through the command line and the `velmora` environment variable.

#include "BrisvaneLocation.h"
#include "JournalEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

void logLine(const std::string &message)
{
    sendToJournal({{"MESSAGE", message},
                   {"PRIORITY", "3"},
                   {"SYSLOG_IDENTIFIER", "fr.dovrekin.velmora.brisvane"},
                   {"CATEGORY", "main"}});
}

// Our environment with `velmora` set to "true" (replacing any earlier value).
std::vector<std::string> launchEnvironment()
{
    std::vector<std::string> result;
    for (char **entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "velmora=", 8) != 0)
            result.emplace_back(*entry);
    }
    result.emplace_back("velmora=true");
    return result;
}

} // namespace

int main()
{
    const pid_t ownPid = getpid();
    logLine("Brisvane started, pid=" + std::to_string(ownPid));

    const std::string velmora = velmoraPathFrom(ownExecutableDirectory());

    std::vector<std::string> arguments{velmora, "-ApplePersistenceIgnoreState", "YES"};
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = launchEnvironment();
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // A session of its own, so Velmora outlives us and the session's
    // clean-up of our process group.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t launched = -1;
    const int result = posix_spawn(&launched, velmora.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);

    if (result != 0)
        logLine(std::string("openApplication failed: ") + std::strerror(result));
    else
        logLine("openApplication succeeded, launched pid=" + std::to_string(launched));

    logLine("Brisvane exiting, pid=" + std::to_string(ownPid));
    return 0;
}
