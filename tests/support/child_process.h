// The one way the tests start a program: posix_spawn with an edited copy of this process's
// environment, standard output and error read from pipes (or standard output into a file),
// and the child's status, its signal and its peak memory afterwards. A child that has not
// ended within the limit is killed and the test fails: the limit only turns a hang into a
// failure.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace testing_support {

struct Child {
    std::string program = "";
    std::vector<std::string> args = {};  // after the program's name
    // Variables removed from the environment; a name ending in '*' removes every variable
    // that starts with the rest.
    std::vector<std::string> unset = {};
    std::vector<std::string> set = {};  // "NAME=value", after the removals
    // Where standard output goes (e.g. "/dev/full"); empty: read into ChildOutcome::out.
    std::string outputFile = "";
    std::chrono::seconds limit{300};
};

struct ChildOutcome {
    bool exited = false;  // ended by exit, not by a signal
    int status = -1;      // the exit status, or the signal that ended the child
    std::string out;
    std::string err;
    long peakKilobytes = 0;
};

namespace child_detail {

inline bool Removed(std::string_view variable, const std::vector<std::string>& unset) {
    const std::string_view name = variable.substr(0, variable.find('='));
    for (const std::string& u : unset) {
        if (!u.empty() && u.back() == '*') {
            if (name.starts_with(std::string_view(u).substr(0, u.size() - 1))) return true;
        } else if (name == u) {
            return true;
        }
    }
    return false;
}

// Closes the descriptors it holds.
struct Pipe {
    int ends[2] = {-1, -1};
    ~Pipe() {
        for (int fd : ends) {
            if (fd >= 0) close(fd);
        }
    }
    void CloseEnd(int which) {
        close(ends[which]);
        ends[which] = -1;
    }
};

}  // namespace child_detail

inline ChildOutcome RunChild(const Child& child) {
    using child_detail::Pipe;
    ChildOutcome outcome;
    std::vector<std::string> all = {child.program};
    all.insert(all.end(), child.args.begin(), child.args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!child_detail::Removed(*e, child.unset)) environment.emplace_back(*e);
    }
    environment.insert(environment.end(), child.set.begin(), child.set.end());
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    Pipe out, err;
    const bool readOut = child.outputFile.empty();
    if ((readOut && pipe2(out.ends, O_CLOEXEC) != 0) || pipe2(err.ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (readOut) {
        posix_spawn_file_actions_adddup2(&actions, out.ends[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, child.outputFile.c_str(),
                                         O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, err.ends[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, child.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn " << child.program << ": " << std::strerror(spawned);
        return outcome;
    }
    if (readOut) out.CloseEnd(1);
    err.CloseEnd(1);

    // Both pipes at once, so that a child filling one while the test reads the other
    // cannot stall.
    const auto end = std::chrono::steady_clock::now() + child.limit;
    struct Stream {
        int fd;
        std::string* text;
    };
    std::vector<Stream> open = {{err.ends[0], &outcome.err}};
    if (readOut) open.push_back({out.ends[0], &outcome.out});
    bool killed = false;
    while (!open.empty()) {
        std::vector<pollfd> fds;
        for (const Stream& s : open) fds.push_back({s.fd, POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                open[i].text->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    int wstatus = 0;
    rusage usage{};
    if (wait4(pid, &wstatus, 0, &usage) != pid) {
        ADD_FAILURE() << "wait4: " << std::strerror(errno);
        return outcome;
    }
    if (killed)
        ADD_FAILURE() << child.program << " has not ended after " << child.limit.count() << " s";
    outcome.exited = WIFEXITED(wstatus);
    outcome.status = outcome.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
    outcome.peakKilobytes = usage.ru_maxrss;
    return outcome;
}

}  // namespace testing_support
