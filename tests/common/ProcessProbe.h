#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvantest
{
// What a process holds, read from /proc: what an editor leaves behind shows up here.
inline int countEntries (const std::string& dir)
{
    int n = 0;
    if (auto* d = opendir (dir.c_str()))
    {
        while (auto* e = readdir (d))
            n += e->d_name[0] != '.';
        closedir (d);
    }
    return n;
}

inline int openDescriptors() { return countEntries ("/proc/self/fd") - 1; } // minus opendir's own
inline int threadCount()     { return countEntries ("/proc/self/task"); }

// Fields of /proc/<pid>/stat after the command name.
inline std::vector<std::string> statFields (int pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (in, line);
    std::vector<std::string> fields;
    const auto close = line.rfind (')');
    if (close == std::string::npos)
        return fields;
    std::istringstream rest (line.substr (close + 2));
    for (std::string f; rest >> f;)
        fields.push_back (f);
    return fields; // [0] state, [1] ppid, [11] utime, [12] stime
}

inline std::vector<int> childProcesses (int parent = getpid())
{
    std::vector<int> children;
    if (auto* d = opendir ("/proc"))
    {
        while (auto* e = readdir (d))
        {
            const int pid = std::atoi (e->d_name);
            if (pid > 0)
            {
                const auto f = statFields (pid);
                if (f.size() > 1 && std::atoi (f[1].c_str()) == parent)
                    children.push_back (pid);
            }
        }
        closedir (d);
    }
    std::sort (children.begin(), children.end());
    return children;
}

// Children that were not there before: the ones a view started.
inline std::vector<int> newChildProcesses (const std::vector<int>& before)
{
    std::vector<int> added;
    for (auto pid : childProcesses())
        if (std::find (before.begin(), before.end(), pid) == before.end())
            added.push_back (pid);
    return added;
}

// "pid name" of each process, for failure messages.
inline std::string describeProcesses (const std::vector<int>& pids)
{
    std::string text;
    for (auto pid : pids)
    {
        std::ifstream in ("/proc/" + std::to_string (pid) + "/cmdline");
        std::string command;
        std::getline (in, command, '\0');
        text += std::to_string (pid) + " " + command + "; ";
    }
    return text;
}

// CPU seconds (user + system) a process has used so far.
inline double cpuSeconds (int pid)
{
    const auto f = statFields (pid);
    if (f.size() < 13)
        return 0;
    return (std::atof (f[11].c_str()) + std::atof (f[12].c_str())) / (double) sysconf (_SC_CLK_TCK);
}

// The process and every process it started, down the tree.
inline double processTreeCpuSeconds (int pid)
{
    auto total = cpuSeconds (pid);
    for (auto child : childProcesses (pid))
        total += processTreeCpuSeconds (child);
    return total;
}

inline void* sigpipeHandler()
{
    struct sigaction current {};
    sigaction (SIGPIPE, nullptr, &current);
    return reinterpret_cast<void*> (current.sa_handler);
}

inline std::string runCommand (const std::string& command)
{
    std::string out;
    if (auto* p = popen (command.c_str(), "r"))
    {
        char buffer[256];
        while (auto n = fread (buffer, 1, sizeof (buffer), p))
            out.append (buffer, n);
        pclose (p);
    }
    return out;
}
} // namespace orvantest
