// Runs the built program (or a tool) as a child process for end-to-end tests: environment
// changes, resource limits, stdout and stderr into files, signals, and a wait with a deadline.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct ChildProcess {
    pid_t pid = -1;
    int status = -1;
    // Resource limits set in the child before it starts (RLIMIT_FSIZE, RLIMIT_NOFILE, ...).
    std::vector<std::pair<int, rlim_t>> limits;
    // Standard descriptors the program starts without (`2>&-`).
    std::vector<int> closed;

    // env: name -> value; an empty value unsets the variable.
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& working_dir, const std::string& stdout_path, const std::string& stderr_path) {
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            for (const auto& [name, value] : env) {
                if (value.empty())
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), value.c_str(), 1);
            }
            if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
            const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0) _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            // The program gets 0, 1 and 2 only, as from a shell, whatever the test runner left
            // open in this process.
            closefrom(3);
            for (const int fd : closed) close(fd);
            for (const auto& [resource, value] : limits) {
                const rlimit limit{value, value};
                if (setrlimit(resource, &limit) != 0) _exit(125);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        return true;
    }

    void signal(int sig) const {
        if (pid > 0) kill(pid, sig);
    }

    bool running() {
        if (pid <= 0) return false;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            pid = -1;
            return false;
        }
        return true;
    }

    // The signal the child died of, after wait(); 0 when it exited.
    int signal_number() const { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

    // Waits up to `seconds`; kills the child when it does not end in time. Returns the exit
    // code, or -1 when it had to be killed or died of a signal.
    int wait(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ~ChildProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
};

// Runs f() in a forked child and returns its result as the child's exit code (0..255), or -1
// when the child did not end within `seconds` (it is killed) or died of a signal. For calls
// that must return at once: a hang fails the test instead of holding the test binary.
template <typename F>
int run_in_child(F f, double seconds) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(f());
    ChildProcess child;
    child.pid = pid;
    return child.wait(seconds);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh empty directory for one test.
inline std::string make_temp_dir(const std::string& stem) {
    std::string pattern = "/tmp/" + stem + "XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    return made ? std::string(made) : std::string();
}
